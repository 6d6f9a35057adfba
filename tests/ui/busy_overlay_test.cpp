/*
 * Checks that shows and hides nest by a depth count, and that the overlay lies inside its parent
 * window with something painted on it.
 */
#include "platform/ui/busy_overlay.h"

#include <gtest/gtest.h>

using hostfw::BusyOverlay;

namespace {

TEST(BusyOverlayTest, NestedShowsStayUntilTheLastHide)
{
    QWidget main;
    main.resize(640, 480);
    main.show();
    BusyOverlay overlay(&main);
    // Two shows need two hides: the first hide leaves one show open, so the overlay stays up, and
    // a third hide must keep the depth at 0, not -1.
    overlay.busyShow(0, QString());
    overlay.busyShow(6, QStringLiteral("Recebendo Calendário de Compras do Servidor..."));
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.kind(), 6);
    overlay.busyHide();
    EXPECT_TRUE(overlay.isVisible());
    overlay.busyHide();
    EXPECT_FALSE(overlay.isVisible());
    overlay.busyHide(); // an extra hide is harmless
    EXPECT_EQ(overlay.depth(), 0);
}

TEST(BusyOverlayTest, SitsInsideTheMainWindowAndIsDrawnAtOnce)
{
    QWidget main;
    main.resize(640, 480);
    main.show();
    BusyOverlay overlay(&main);
    overlay.busyShow(1, QStringLiteral("Gravando..."));
    EXPECT_TRUE(main.rect().contains(overlay.geometry()));
    const QImage image = overlay.grab().toImage();
    // Samples the middle of the third pixel row; no events are processed after the show, so a
    // fully transparent pixel here means nothing was drawn in time.
    EXPECT_NE(image.pixelColor(image.width() / 2, 2), QColor(0, 0, 0, 0));
    overlay.busyHide();
}

} // namespace
