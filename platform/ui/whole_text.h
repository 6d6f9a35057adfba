#pragma once

class QLineEdit;

namespace hostfw {

// For a display edit that only shows a name (disabled, never typed into): whenever its text
// changes it shows the text from its start and grows, at least to the minimum width it had,
// to fit the whole text; a name no longer cut at either end. Its layout then gives it room.
void keepTextWhole(QLineEdit& edit);

} // namespace hostfw
