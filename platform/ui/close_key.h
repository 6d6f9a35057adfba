#pragma once

#include <functional>

class QWidget;

namespace hostfw {

// Ctrl+W closes the screen, wherever its focus is: close runs the form's own way of closing
// (its close button, its close), so that the form's close query runs as on any other close.
// The form takes the key before the windows around it (an MDI child window has a Ctrl+W of
// its own) and before the shortcuts of its controls. Guarded.
void bindCloseKey(QWidget& form, std::function<void()> close);

} // namespace hostfw
