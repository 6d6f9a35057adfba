#include "platform/ui/qt_host_ui.h"

#include "platform/ui/busy_overlay.h"

#include <gtest/gtest.h>

namespace {

TEST(QtHostUiTest, BusyIndicatorNestsThroughTheHostRoutines)
{
    QWidget main;
    main.resize(640, 480);
    main.show();
    QtHostUi ui(&main);
    hostfw::HostUi* previous = hostfw::setHostUi(&ui);
    {
        hostfw::BusyScope outer(0);
        {
            hostfw::BusyScope inner(6, "Recebendo Calendário de Compras do Servidor...");
            EXPECT_TRUE(ui.busyOverlay()->isVisible());
            EXPECT_EQ(ui.busyOverlay()->text(),
                      QStringLiteral("Recebendo Calendário de Compras do Servidor..."));
        }
        EXPECT_TRUE(ui.busyOverlay()->isVisible());
    }
    EXPECT_FALSE(ui.busyOverlay()->isVisible());
    hostfw::setHostUi(previous);
}

TEST(QtHostUiTest, BusyIndicatorIsHiddenWhenAnErrorLeavesTheScope)
{
    QWidget main;
    main.show();
    QtHostUi ui(&main);
    hostfw::HostUi* previous = hostfw::setHostUi(&ui);
    try {
        hostfw::BusyScope busy(1);
        throw std::runtime_error("lost connection");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(ui.busyOverlay()->isVisible());
    hostfw::setHostUi(previous);
}

} // namespace
