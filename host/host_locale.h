#pragma once

class QCoreApplication;

namespace hostfw {

// The host speaks Brazilian Portuguese whatever the machine's locale: dates and numbers, and
// Qt's own dialogs (file, print, colour) through Qt's translations. False when those are not
// installed; the dialogs then stay in English and the rest goes on.
bool installHostLocale(QCoreApplication& app);

} // namespace hostfw
