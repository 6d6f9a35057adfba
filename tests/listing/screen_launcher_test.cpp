/*
 * Checks what cmp::launchScreen does with the caller's screen variable and the override cursor,
 * both when a launch succeeds and when one of its steps throws. FakeScreen counts its living
 * objects, so a test can tell a destroyed form from one that was only dropped from the variable.
 * The fixture owns whatever is left in that variable and deletes it after each test.
 */
#include "shared/screen_launcher.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <stdexcept>

namespace {

// A form in the two phases of the package's screens; creation fails when told to.
class FakeScreen : public QWidget {
public:
    // Static, so the values outlast a test; SetUp resets them.
    static inline bool failCreation = false;
    static inline int alive = 0;

    // Counted before create() runs, so a form whose creation fails still counts until it is
    // destroyed.
    explicit FakeScreen(QWidget* parent) : QWidget(parent) { ++alive; }
    ~FakeScreen() override { --alive; }
    void create()
    {
        if (failCreation)
            throw std::runtime_error("no server");
    }
};

class ScreenLauncher : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeScreen::failCreation = false;
        FakeScreen::alive = 0;
    }
    void TearDown() override
    {
        // Deleting a null pointer does nothing, so tests whose launch failed need no special case.
        delete screen;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    FakeScreen* screen = nullptr;
};

TEST_F(ScreenLauncher, ANewScreenIsKeptAndShown)
{
    FakeScreen* shown = nullptr;
    cmp::ScreenLaunch<FakeScreen> launch;
    launch.show = [&](FakeScreen& form) { shown = &form; };
    cmp::launchScreen(screen, launch);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(shown, screen);
    EXPECT_EQ(FakeScreen::alive, 1);
}

TEST_F(ScreenLauncher, AFailedCreationLeavesNothingBehind)
{
    FakeScreen::failCreation = true;
    bool shown = false;
    cmp::ScreenLaunch<FakeScreen> launch;
    launch.hourglass = cmp::Hourglass::WhileCreating;
    launch.show = [&](FakeScreen&) { shown = true; };
    EXPECT_THROW(cmp::launchScreen(screen, launch), std::runtime_error);
    EXPECT_EQ(screen, nullptr);
    EXPECT_EQ(FakeScreen::alive, 0);
    EXPECT_FALSE(shown);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass is gone";
}

TEST_F(ScreenLauncher, AFailedPresetTakesTheScreenWithIt)
{
    cmp::ScreenLaunch<FakeScreen> launch;
    FakeScreen* kept = nullptr;
    launch.preset = [&](FakeScreen&) {
        // Compared only with null afterwards: by then the form it pointed to has been destroyed.
        kept = screen;
        throw std::invalid_argument("bad year");
    };
    EXPECT_THROW(cmp::launchScreen(screen, launch), std::invalid_argument);
    EXPECT_NE(kept, nullptr) << "the preset runs with the screen in its variable";
    EXPECT_EQ(screen, nullptr);
    EXPECT_EQ(FakeScreen::alive, 0);
}

TEST_F(ScreenLauncher, AnExistingScreenIsShownAgainWithoutANewOne)
{
    screen = new FakeScreen(nullptr);
    bool created = false;
    FakeScreen* shown = nullptr;
    cmp::ScreenLaunch<FakeScreen> launch;
    // With an existing screen the creation steps are skipped, so beforeCreate must not run and the
    // count stays at 1.
    launch.existing = screen;
    launch.beforeCreate = [&] { created = true; };
    launch.show = [&](FakeScreen& form) { shown = &form; };
    cmp::launchScreen(screen, launch);
    EXPECT_FALSE(created);
    EXPECT_EQ(shown, screen);
    EXPECT_EQ(FakeScreen::alive, 1);
}

TEST_F(ScreenLauncher, TheHourglassCoversWhatTheLauncherAsks)
{
    struct Row {
        const char* name;
        cmp::Hourglass hourglass;
        bool duringCreation;
        bool duringShow;
    };
    for (const Row& row : {Row{"no hourglass", cmp::Hourglass::None, false, false},
                           Row{"creation only", cmp::Hourglass::WhileCreating, true, false},
                           Row{"whole launch", cmp::Hourglass::WholeLaunch, true, true}}) {
        SCOPED_TRACE(row.name);
        bool creating = false;
        bool showing = false;
        cmp::ScreenLaunch<FakeScreen> launch;
        launch.hourglass = row.hourglass;
        // Removes the form of the previous row, so that each row creates its own. The cursor is
        // sampled here, which requires the hourglass to be set before this step.
        launch.beforeCreate = [&] {
            delete screen;
            screen = nullptr;
            creating = QApplication::overrideCursor() != nullptr;
        };
        launch.show = [&](FakeScreen&) { showing = QApplication::overrideCursor() != nullptr; };
        cmp::launchScreen(screen, launch);
        EXPECT_EQ(creating, row.duringCreation);
        EXPECT_EQ(showing, row.duringShow);
        // Checked after each row, since a cursor left behind would falsify the next one.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

} // namespace
