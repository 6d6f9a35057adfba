/*
 * Checks the animation's frame counter and painted picture without waiting for real time. tick
 * sends timer events straight to the widget's own timer, and picture renders the widget into an
 * image that can be compared. The tests expect frames to run from 0 through the stop frame and
 * then start over, and stopping to return to frame 0.
 */
#include "platform/ui/busy_animation.h"

#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <QTimerEvent>

#include <gtest/gtest.h>

using hostfw::BusyAnimation;

namespace {

QImage picture(BusyAnimation& a)
{
    QImage image(a.size(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels. Without the fill, areas the widget leaves unpainted could
    // make equal frames compare as different.
    image.fill(Qt::transparent);
    a.render(&image);
    return image;
}

// Timer ticks delivered by hand, so the test does not depend on time passing.
void tick(BusyAnimation& a, int times)
{
    auto* timer = a.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(timer->isActive());
    for (int i = 0; i < times; ++i) {
        // QTimer reacts only to an event carrying its own id, so the id is read again for each
        // tick.
        QTimerEvent event(timer->timerId());
        QCoreApplication::sendEvent(timer, &event);
    }
}

TEST(BusyAnimationTest, IsSmallAndInactiveAtStart)
{
    BusyAnimation a;
    EXPECT_EQ(a.size(), QSize(48, 50));
    EXPECT_FALSE(a.active());
    EXPECT_EQ(a.currentFrame(), 0);
    EXPECT_EQ(a.stopFrame(), 23);
}

TEST(BusyAnimationTest, LoopsThroughItsFramesWhileActive)
{
    BusyAnimation a;
    a.start();
    EXPECT_TRUE(a.active());
    const QImage first = picture(a);
    tick(a, 5);
    EXPECT_EQ(a.currentFrame(), 5);
    EXPECT_NE(picture(a), first) << "the picture moves from frame to frame";
    // 18 ticks lead from frame 5 to the stop frame 23, and the 19th wraps to 0: 24 ticks for 24
    // frames.
    tick(a, 19); // past the stop frame it starts again
    EXPECT_EQ(a.currentFrame(), 0);
    EXPECT_EQ(picture(a), first);
    a.setStopFrame(2);
    // With stop frame 2 the three ticks give 1, 2, 0, so the new limit applies while the animation
    // is running.
    tick(a, 3);
    EXPECT_EQ(a.currentFrame(), 0);
}

TEST(BusyAnimationTest, StopAndSetActiveRestTheFirstFrame)
{
    BusyAnimation a;
    a.setActive(true);
    tick(a, 4);
    // The animation is at frame 4 here, so the 0 expected below shows a reset and not just a halt.
    a.setActive(false);
    EXPECT_FALSE(a.active());
    EXPECT_EQ(a.currentFrame(), 0);
    a.start();
    a.stop();
    EXPECT_FALSE(a.active());
}

} // namespace
