#pragma once

namespace hostfw::test {

// Makes the QApplication of the test program on first call (offscreen unless
// QT_QPA_PLATFORM says otherwise).
void ensureQtApp();

} // namespace hostfw::test
