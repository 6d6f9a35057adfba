#include "tests/host/test_app.h"

#include <QApplication>
#include <QInputDevice>

#include <cstdlib>

namespace hostfw::test {

void ensureQtApp()
{
    if (QApplication::instance())
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "host-tests";
    static char* argv[] = {name, nullptr};
    // Qt's list of input devices must outlive the application, whose pointing device (made on
    // the first pointer event, maybe during a server call's wait) leaves it at the end.
    QInputDevice::devices();
    static QApplication app(argc, argv);
}

} // namespace hostfw::test
