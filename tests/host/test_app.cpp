/*
 * Creates one QApplication for the whole test program and leaves an existing one alone.
 */
#include "tests/host/test_app.h"

#include <QApplication>

#include <cstdlib>

namespace hostfw::test {

void ensureQtApp()
{
    if (QApplication::instance())
        return;
    // The final 0 keeps a platform already chosen in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication holds references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "host-tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

} // namespace hostfw::test
