#pragma once

class QLineEdit;

namespace hostfw {

// A text field that the program gives the focus (a check putting the focus back on the field
// to mend) selects its whole text, so that what the user types next replaces it; and selects
// it again when the focus comes back after the message that check showed, even when the
// field got the focus while the message's window was active. Back from another window, a
// menu or a dialog the user opened, the cursor and selection stay as the user left them;
// Tab and a click keep the field's own behaviour (Tab selects, a click places the cursor).
// Typing or clicking in the field ends the selecting on return.
void selectWholeTextWhenFocusIsGiven(QLineEdit& edit);

} // namespace hostfw
