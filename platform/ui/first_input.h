#pragma once

class QWidget;

namespace hostfw {

// Where a form's focus starts: the first control inside area, in the form's focus chain, that
// Tab would stop at (enabled, shown, no focus proxy), so that it is not the button the chain
// meets first. Does nothing when a control of the form has the focus already.
void focusFirstInput(QWidget& form, const QWidget& area);

} // namespace hostfw
