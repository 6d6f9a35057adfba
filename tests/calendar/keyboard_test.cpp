/*
 * Drives the calendar screen with real key and mouse events and checks where the focus lands,
 * which commands run and what reaches the database. Keys go through press(), which looks up the
 * focus widget anew, so a series of presses follows the focus as a user's typing would. Modal
 * screens are handled by scripts queued before the key or action that opens them. The save test
 * instead queues raw window system input from a timer, because its key press does not return until
 * the save has ended.
 */
#include "tests/calendar/calendar_fixture.h"

#include "platform/ui/tdb_calendar.h"
#include "platform/ui/tmask_edit.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

using hostfw::TMaskEdit;

namespace cmptest {
namespace {

using Keyboard = CalendarScreenTest;
using ::testing::ElementsAre;

const QColor kWindow = QApplication::palette().color(QPalette::Base);

// A key pressed where the focus is, then what it queued.
void press(QKeyCombination key)
{
    // Looked up on each call, since the key before may have moved the focus. A failed assert
    // leaves only this helper; the calling test goes on.
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
    // Runs what the key posted, so the caller can check the result right after the call.
    QApplication::processEvents();
}

// The months are still disabled when Tab is pressed in the year, so the same key has to load the
// calendar, enable the months and then move into January.
TEST_F(Keyboard, TabFromTheYearEntersTheFirstMonthAndSelectsIt)
{
    open();
    clearAndType("medCdPeriodicidade", "01");
    clearAndType("speYear", QString::number(kYear));
    press(Qt::Key_Tab);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(focused(), cal(1)) << "no stop between the year and the months";
    EXPECT_EQ(cal(1)->color(), kWindow);
    EXPECT_TRUE(cal(1)->showCurrentDay());

    // Back to the header and in again: the months are enabled now.
    press(Qt::SHIFT | Qt::Key_Tab);
    // This way back, and the Tab after it, cross months that are already enabled, unlike the first
    // Tab, which had to wait for the load.
    EXPECT_EQ(focused(), w("speYear")) << "Shift+Tab from January goes back to the year";
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), cal(1));
    EXPECT_EQ(cal(1)->color(), kWindow);
}

TEST_F(Keyboard, TabAfterDecemberLeavesTheYearViewAndTheCycleComesBackToTheHeader)
{
    open();
    loadCalendar("0001", "01");
    focus("dbc12");
    ASSERT_EQ(focused(), cal(12));
    std::vector<QWidget*> stops;
    // The limit of 20 ends the loop if the focus gets stuck or circles elsewhere. Each stop is
    // recorded after its Tab, so December itself is in the list only if the focus comes back to
    // it.
    for (int i = 0; i < 20 && focused() != w("medCdFilial"); ++i) {
        press(Qt::Key_Tab);
        stops.push_back(focused());
    }
    ASSERT_FALSE(stops.empty());
    // If the loop ran out of presses, the last stop is some other widget and the test fails here.
    EXPECT_EQ(stops.back(), w("medCdFilial")) << "the cycle reaches the header";
    for (QWidget* stop : stops) {
        EXPECT_NE(stop, w("scbFormulario")) << "no invisible stop";
        // A null stop passes this check, and the message is built only on failure, so objectName()
        // is not called on null.
        EXPECT_FALSE(stop && w("tshCalendario")->isAncestorOf(stop))
            << "Tab after December left the year view, not " << stop->objectName().toStdString();
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(Keyboard, FirstClickOnAMonthOfANewlyLoadedCalendarSelectsIt)
{
    open();
    clearAndType("medCdPeriodicidade", "01");
    clearAndType("speYear", QString::number(kYear));
    ASSERT_FALSE(cal(5)->isEnabled()) << "the year view waits for the header to be left";
    // This one click does two jobs: it leaves the header, which loads the calendar, and it still
    // has to pick day 14 in a month that was disabled when the mouse went down.
    pickDay(5, 14);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(focused(), cal(5));
    EXPECT_EQ(cal(5)->color(), kWindow);
    EXPECT_EQ(cal(5)->day(), 14);
    EXPECT_TRUE(w("sbtIncluir")->isEnabled()) << "the clicked day can be added at once";
}

TEST_F(Keyboard, EscClosingTheMenuGivesTheKeysBackWithoutLeavingTheHeader)
{
    open();
    focus("medCdPeriodicidade");
    press(Qt::ALT | Qt::Key_M);
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr) << "Alt+M opens the maintenance menu";
    EXPECT_TRUE(errors().empty()) << "opening the menu did not leave the header";
    // Sent to the menu itself, because press() aims at the focus widget and not at the active
    // popup.
    QTest::keyClick(menu, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(focused(), w("medCdPeriodicidade"));
    press(Qt::Key_0);
    press(Qt::Key_1);
    // Exactly "01" shows that neither digit was lost to the closed menu and that both went into
    // the field.
    EXPECT_EQ(w<TMaskEdit>("medCdPeriodicidade")->text(), QStringLiteral("01"));
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), w("speYear"));
    EXPECT_TRUE(errors().empty());
}

TEST_F(Keyboard, InsertAndCtrlEnterAddADayAndEscCancels)
{
    open();
    loadCalendar("0001", "01");
    pickDay(4, 10);
    press(Qt::Key_Insert);
    // The header is disabled while an insert is open, so the year field serves here as the sign of
    // inserting or browsing.
    EXPECT_FALSE(w("speYear")->isEnabled()) << "Insert started the insert";
    press(Qt::Key_Escape);
    EXPECT_TRUE(w("speYear")->isEnabled()) << "Esc cancelled it";
    EXPECT_TRUE(days("0001", "01").empty());

    // Esc left 10 April picked, so Insert can start again without another click.
    press(Qt::Key_Insert);
    press(Qt::CTRL | Qt::Key_Return);
    EXPECT_TRUE(errors().empty());
    EXPECT_THAT(days("0001", "01"), ElementsAre("2030-04-10"));
    EXPECT_TRUE(cal(4)->isMarked(kYear, 4, 10));

    // On a delivery day Include is disabled, and so is its key.
    press(Qt::Key_Insert);
    EXPECT_TRUE(w("speYear")->isEnabled()) << "a disabled command's key does nothing";
    EXPECT_TRUE(errors().empty());
}

TEST_F(Keyboard, DeleteOpensTheDayMonthYearMenuAndF5Reloads)
{
    // Stored before the screen loads, so 10 April is already a delivery day when it is picked and
    // there is something to delete.
    addDays("0001", "01", {"2030-04-10"});
    open();
    loadCalendar("0001", "01");
    pickDay(4, 10);
    press(Qt::Key_Delete);
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->objectName(), QStringLiteral("pmnExcluir"));
    QTest::keyClick(popup, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(focused(), cal(4));

    // Written straight to the database while the screen is open. The month must not show it until
    // F5 reads the rows again, which proves that the mark comes from the reload.
    addDays("0001", "01", {"2030-04-17"});
    EXPECT_FALSE(cal(4)->isMarked(kYear, 4, 17));
    press(Qt::Key_F5);
    EXPECT_TRUE(cal(4)->isMarked(kYear, 4, 17)) << "F5 verified (reloaded)";
    EXPECT_TRUE(errors().empty());
}

TEST_F(Keyboard, CtrlPOpensTheListingAndCtrlWCloses)
{
    open();
    loadCalendar("0001", "01");
    pickDay(4, 10);
    std::string opened;
    // Queued before the key, as the listing runs its script while it is open. If no listing opens,
    // the string stays empty and the check below fails.
    ui().modalScripts.push_back([&](hostfw::ModalForm& form) { opened = form.formName(); });
    press(Qt::CTRL | Qt::Key_P);
    EXPECT_EQ(opened, "frmListCaleComp");
    h().mainWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h().mainWindow()));
    focus("dbc4"); // the scripted listing does not hand the focus back
    press(Qt::CTRL | Qt::Key_W);
    EXPECT_TRUE(!form() || !form()->isVisible()) << "Ctrl+W closed the screen";
}

// Input as the window system hands it in: queued, read by the event loop.
void queueKey(QWindow* window, Qt::Key key)
{
    using Async = QWindowSystemInterface::AsynchronousDelivery;
    // Asynchronous delivery only queues the event and returns, so the key is handled later by
    // whichever event loop runs next, here the one inside the save's wait.
    QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyPress, key, Qt::NoModifier);
    QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyRelease, key,
                                                  Qt::NoModifier);
}

void queueClick(QWidget* widget, QPoint at)
{
    using Async = QWindowSystemInterface::AsynchronousDelivery;
    QWindow* window = widget->window()->windowHandle();
    // The event goes to the top-level window, so the point is mapped from the widget to that
    // window; the global point must name the same spot.
    const QPointF local = widget->mapTo(widget->window(), at);
    const QPointF global = widget->mapToGlobal(at);
    // The first button argument is the state after the event and the second the button that
    // changed: left held on the press, none held on the release.
    QWindowSystemInterface::handleMouseEvent<Async>(window, local, global, Qt::LeftButton,
                                                    Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<Async>(window, local, global, Qt::NoButton,
                                                    Qt::LeftButton, QEvent::MouseButtonRelease);
}

// Delete and a click on another month, pressed while a save waits for the database, do
// nothing then or after it: no delete menu, no day selected, the focus where it was.
TEST_F(Keyboard, KeysAndClicksWhileSavingDoNothingAfterTheSave)
{
    open();
    loadCalendar("0001", "01");
    pickDay(4, 10);
    // Kept to compare with after the save, as a click that got through would move March to the
    // 31st.
    const int marchDay = cal(3)->day();
    press(Qt::Key_Insert);
    h().db().begin(); // holds the write lock: the save waits for it
    // Sets the name to itself: it takes the lock but changes no data.
    h().db().execute("UPDATE FILIAL SET NMFILIAL = NMFILIAL WHERE CDFILIAL = '0001'");
    ui().busyLog.clear();
    // The probe moves one step per tick: it waits for the save to be busy, queues the input, then
    // releases the lock on a later tick.
    enum { Waiting, Queued, Released } step = Waiting;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // The log was cleared just before, so a last entry with 1 belongs to this save, and a
        // depth above zero means it is still running.
        if (step == Waiting && ui().busyDepth > 0 && !ui().busyLog.empty()
            && ui().busyLog.back().first == 1) {
            queueKey(h().mainWindow().windowHandle(), Qt::Key_Delete);
            queueClick(cal(3), cal(3)->dayRect(31).center());
            step = Queued;
        } else if (step == Queued) {
            h().db().commit(); // the input had a round of the wait to come in
            step = Released;
        }
    });
    probe.start();
    // Returns only after the save, which itself needs the probe's commit; the timer must therefore
    // be running before this key.
    press(Qt::CTRL | Qt::Key_Return);
    probe.stop();
    // The save ended between the two ticks, so the probe did not commit. The transaction is closed
    // here, before the assert below can leave the test.
    if (step == Queued)
        h().db().commit();
    ASSERT_EQ(step, Released) << "the save did not wait";
    // Gives input that was held back during the save several chances to act before the checks.
    for (int round = 0; round < 5; ++round)
        QApplication::processEvents();

    EXPECT_TRUE(errors().empty());
    EXPECT_THAT(days("0001", "01"), ElementsAre("2030-04-10"));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "Delete opened the menu after";
    EXPECT_EQ(cal(3)->day(), marchDay) << "the click picked a day after";
    EXPECT_EQ(focused(), cal(4));
}

// Ctrl+W closes each of the three screens through its own close, wherever its focus is: also
// on a control that takes no keys (the listing's safety limit) and in the calendar's header.
TEST_F(Keyboard, CtrlWClosesEveryScreen)
{
    open();
    loadCalendar("0001", "01");
    pickDay(4, 10);
    struct Case {
        const char* screen;
        const char* control;
    };
    for (const Case& c : {Case{"frmListCaleComp", "speLimiteSeg"},
                          Case{"frmListCaleComp", "medAgrupFilial"},
                          Case{"frmExportCaleComp", "medCdFilial"},
                          Case{"frmExportCaleComp", "depDtIni"}}) {
        SCOPED_TRACE(std::string(c.screen) + " " + c.control);
        bool ran = false;
        // Runs while the modal screen is open. An assert in here leaves only the script, so the
        // rest of the round still runs.
        ui().modalScripts.push_back([&](hostfw::ModalForm& modal) {
            ran = true;
            auto* screen = dynamic_cast<QWidget*>(&modal);
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(modal.formName(), c.screen);
            screen->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(screen));
            auto* control = screen->findChild<QWidget*>(QString::fromUtf8(c.control));
            ASSERT_NE(control, nullptr);
            control->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            // A compound control passes the focus to an inner edit, so focus on a descendant
            // counts too.
            ASSERT_TRUE(control->hasFocus() || control->isAncestorOf(QApplication::focusWidget()));
            press(Qt::CTRL | Qt::Key_W);
            EXPECT_FALSE(screen->isVisible()) << "Ctrl+W closed the screen";
        });
        focus("dbc4");
        if (std::string(c.screen) == "frmListCaleComp")
            press(Qt::CTRL | Qt::Key_P);
        else
            action("mnuExportar")->trigger();
        // Without this, a screen that did not open would go unnoticed, since the checks on it are
        // in the script.
        EXPECT_TRUE(ran);
        EXPECT_TRUE(errors().empty());
        // The closed screen was the active window. The next round needs the main window active
        // again, or there is no focus widget to send the key to.
        h().mainWindow().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&h().mainWindow()));
    }

    focus("medCdFilial");
    press(Qt::CTRL | Qt::Key_W);
    EXPECT_TRUE(!form() || !form()->isVisible()) << "Ctrl+W closed the calendar screen";
    EXPECT_TRUE(errors().empty());
}

} // namespace
} // namespace cmptest
