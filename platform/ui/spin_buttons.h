#pragma once

class QToolButton;
class QWidget;

namespace hostfw {

// Lays out an editor with the up/down arrow pair to its right, as the spin and month editors
// show it. The arrows repeat while held and never take the focus from the editor.
void layOutWithSpinButtons(QWidget* owner, QWidget* edit, QToolButton* up, QToolButton* down);

} // namespace hostfw
