/*
 * Trims the captions to the button count and passes the alert to the host UI, returning its answer
 * unchanged.
 */
#include "platform/ui/msg_alert_ex.h"

namespace hostfw {

int MsgAlertEx(const std::string& text, DialogType type, const std::vector<std::string>& captions,
               int buttonCount, int /*defaultButton*/, int /*helpContext*/)
{
    std::vector<std::string> shown = captions;
    // A zero or negative count, or one past the end, keeps the captions as they are.
    if (buttonCount > 0 && static_cast<std::size_t>(buttonCount) < shown.size())
        shown.resize(static_cast<std::size_t>(buttonCount));
    return hostUi().alert(text, type, shown);
}

} // namespace hostfw
