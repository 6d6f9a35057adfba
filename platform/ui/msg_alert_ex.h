#pragma once

#include "platform/core/host_ui.h"

#include <string>
#include <vector>

namespace hostfw {

// The host alert: the text with one button per caption, through HostUi::alert. Returns its
// AlertAnswer: alFirstButton (10) for the first button, alertButton(i) for the one at i; Esc
// and the close box choose the last button (the "Não" of a confirmation), and alNone (0) means
// closed without any. buttonCount limits the buttons to the first captions (0: all of them).
// defaultButton and helpContext belong to the host's signature; the alert always defaults to
// the first button and has no help page, so callers pass 0 for both.
int MsgAlertEx(const std::string& text, DialogType type, const std::vector<std::string>& captions,
               int buttonCount, int defaultButton, int helpContext);

} // namespace hostfw
