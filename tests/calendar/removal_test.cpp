/*
 * Tests removing deliveries by day, by month and for the year from the delete button's pop-up
 * menu. The fixture stores five days around the processing date of 15 March 2030, so each command
 * has something it must take and something it must leave. A test selects a day and opens the
 * pop-up, which settles which items are enabled, then triggers an item with the answer to its
 * confirmation already queued.
 */
#include "tests/calendar/calendar_fixture.h"

#include "platform/core/host_ui.h"
#include "platform/ui/tdb_calendar.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace cmptest {
namespace {

using ::testing::ElementsAre;

class Removal : public CalendarScreenTest {
protected:
    // The days are stored before the screen loads, so they are marked from the start. Only 10
    // March lies before the processing date, and it must survive every removal.
    void SetUp() override
    {
        CalendarScreenTest::SetUp();
        addDays("0001", "01", {"2030-03-10", "2030-03-20", "2030-04-04", "2030-04-08",
                               "2030-07-01"});
        open();
        loadCalendar("0001", "01");
    }

    // Opens the pop-up of the delete button on the day and closes it again, leaving its
    // items as the button set them.
    QMenu* popupOn(int month, int day)
    {
        // The day is picked first because the button sets the items from the current selection.
        // The menu is hidden again, as an open pop-up would take the next input.
        pickDay(month, day);
        click("sbtExcluir");
        auto* menu = w<QMenu>("pmnExcluir");
        EXPECT_TRUE(menu->isVisible());
        menu->hide();
        QApplication::processEvents();
        return menu;
    }

    // The confirmation appears while the action is being triggered, so its answer has to be
    // waiting already. If no question is asked, the answer stays queued, which one test uses as
    // its evidence.
    void choose(const char* item, int answer)
    {
        ui().messageAnswers.push_back(answer);
        action(item)->trigger();
        QApplication::processEvents();
    }
};

TEST_F(Removal, PopupItemsFollowTheSelectedDayAndMonth)
{
    // The day item looks at the selected day, the month item at its whole month: 21 March has no
    // delivery, yet the month item is on because the 20th can go. The year item is on in all
    // cases.
    const struct {
        int month, day;
        bool dia, mes;
    } cases[] = {
        {3, 10, false, true}, // a delivery day before the processing date, in its month
        {3, 20, true, true},  // a delivery day after it
        {3, 21, false, true}, // not a delivery day
        {4, 4, true, true},
        {2, 4, false, false}, // a month before the processing month
        {6, 3, false, false}, // a month without deliveries
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.month) + "/" + std::to_string(c.day));
        popupOn(c.month, c.day);
        EXPECT_EQ(action("mnuDia")->isEnabled(), c.dia);
        EXPECT_EQ(action("mnuMes")->isEnabled(), c.mes);
        EXPECT_TRUE(action("mnuAno")->isEnabled());
    }
}

TEST_F(Removal, DayIsRemovedOnlyWhenConfirmed)
{
    popupOn(3, 20);
    choose("mnuDia", hostfw::mrNo);
    EXPECT_EQ(days("0001", "01").size(), 5u);
    // The last message shown is the question itself, so its text and buttons can be checked after
    // it was answered.
    ASSERT_FALSE(ui().shown.empty());
    EXPECT_EQ(ui().shown.back().text, "Confirma Exclusão?");
    EXPECT_EQ(ui().shown.back().buttons, unsigned(hostfw::mbYes | hostfw::mbNo));

    ui().busyLog.clear();
    choose("mnuDia", hostfw::mrYes);
    EXPECT_THAT(days("0001", "01"),
                ElementsAre("2030-03-10", "2030-04-04", "2030-04-08", "2030-07-01"));
    EXPECT_FALSE(cal(3)->isMarked(kYear, 3, 20));
    ASSERT_FALSE(ui().busyLog.empty());
    EXPECT_EQ(ui().busyLog.front(),
              std::make_pair(1, std::string("Excluindo Entregas no Servidor...")));
    EXPECT_EQ(ui().busyDepth, 0);
    EXPECT_TRUE(errors().empty());
}

TEST_F(Removal, MonthRemovesThatMonthsDeliveries)
{
    // 9 April has no delivery of its own, so the removal of the 4th and 8th must come from the
    // month and not from the selected day.
    popupOn(4, 9);
    choose("mnuMes", hostfw::mrYes);
    EXPECT_THAT(days("0001", "01"), ElementsAre("2030-03-10", "2030-03-20", "2030-07-01"));
    EXPECT_FALSE(cal(4)->isMarked(kYear, 4, 4));
    // The items are set when the button is clicked, so the pop-up has to be opened again to see
    // the effect of the reload.
    popupOn(4, 9);
    EXPECT_FALSE(action("mnuMes")->isEnabled()) << "the reloaded month has no delivery left";
}

TEST_F(Removal, YearRemovesFromTheProcessingDateOn)
{
    popupOn(7, 1);
    choose("mnuAno", hostfw::mrNo);
    EXPECT_EQ(days("0001", "01").size(), 5u);
    choose("mnuAno", hostfw::mrYes);
    // 1 July is selected, but the removal counts from the processing date: 20 March goes too, and
    // only 10 March stays.
    EXPECT_THAT(days("0001", "01"), ElementsAre("2030-03-10"));
    EXPECT_TRUE(cal(3)->isMarked(kYear, 3, 10));
    EXPECT_FALSE(cal(7)->isMarked(kYear, 7, 1));
}

TEST_F(Removal, NothingHappensWhileInserting)
{
    // The pop-up is opened before the insert starts, so the year item was already enabled and the
    // insert itself must be what stops the command.
    popupOn(4, 10);
    click("sbtIncluir");
    choose("mnuAno", hostfw::mrYes);
    EXPECT_EQ(ui().messageAnswers.size(), 1u) << "no confirmation was asked";
    // The unused Yes is removed before cancelling, so that it cannot answer some other message.
    ui().messageAnswers.clear();
    click("sbtCancelar");
    EXPECT_EQ(days("0001", "01").size(), 5u);
}

} // namespace
} // namespace cmptest
