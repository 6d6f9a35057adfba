/*
 * Checks which delivery days the screen's month and year calculations store on the server, and
 * when the month button is enabled. Each test opens the screen, loads a branch and periodicity,
 * selects a day and then starts the calculation; the results are read from the database with
 * days() and, in two tests, from the marks on the calendars too.
 */
#include "tests/calendar/calendar_fixture.h"

#include "platform/ui/tdb_calendar.h"

#include <QAction>

namespace cmptest {
namespace {

using Calculation = CalendarScreenTest;
using ::testing::ElementsAre;

// Mondays and Thursdays of April 2030 (periodicity 01: weekdays 2 and 5).
const std::vector<std::string> april = {"2030-04-01", "2030-04-04", "2030-04-08", "2030-04-11",
                                        "2030-04-15", "2030-04-18", "2030-04-22", "2030-04-25",
                                        "2030-04-29"};

TEST_F(Calculation, MonthIsCalculatedFromItsFirstDayWhateverDayIsSelected)
{
    open();
    loadCalendar("0001", "01");
    pickDay(4, 20);
    // Emptied so that front() is the calculation's own entry, not one from loading.
    ui().busyLog.clear();
    click("sbtCalcMes");
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(days("0001", "01"), april);
    EXPECT_TRUE(cal(4)->isMarked(kYear, 4, 1));
    ASSERT_FALSE(ui().busyLog.empty());
    EXPECT_EQ(ui().busyLog.front(),
              std::make_pair(1, std::string("Calculando Entregas no Servidor...")));
    EXPECT_EQ(ui().busyDepth, 0);
}

TEST_F(Calculation, YearIsCalculatedFromTheProcessingDateOn)
{
    open();
    loadCalendar("0001", "01");
    pickDay(8, 5);
    action("mnuCalcAno")->trigger();
    const std::vector<std::string> got = days("0001", "01");
    ASSERT_FALSE(got.empty());
    // 15 March 2030 is a Friday, so Monday the 18th comes first, although a day in August is
    // selected.
    EXPECT_EQ(got.front(), "2030-03-18") << "the first Monday or Thursday from 15 March";
    EXPECT_EQ(got.back(), "2030-12-30");
    EXPECT_TRUE(cal(12)->isMarked(kYear, 12, 30));
    EXPECT_FALSE(cal(3)->isMarked(kYear, 3, 14));
}

TEST_F(Calculation, RecurringPeriodicityIsCalculatedForTheYear)
{
    open();
    loadCalendar("0001", "03");
    pickDay(6, 3);
    EXPECT_FALSE(w("sbtCalcMes")->isEnabled());
    click("sbtCalcAno");
    EXPECT_TRUE(errors().empty());
    EXPECT_FALSE(days("0001", "03").empty());
}

TEST_F(Calculation, MonthEnablingLooksAtTheSelectedDay)
{
    open();
    loadCalendar("0001", "01");
    pickDay(3, 10);
    // The 10th lies before the processing date, 15 March; the 20th after it. The calculation then
    // starts at the 18th, leaving out 4, 7, 11 and 14 March.
    EXPECT_FALSE(w("sbtCalcMes")->isEnabled());
    pickDay(3, 20);
    EXPECT_TRUE(w("sbtCalcMes")->isEnabled());
    action("mnuCalcMes")->trigger();
    EXPECT_THAT(days("0001", "01"),
                ElementsAre("2030-03-18", "2030-03-21", "2030-03-25", "2030-03-28"));
}

} // namespace
} // namespace cmptest
