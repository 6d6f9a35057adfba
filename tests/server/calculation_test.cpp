/*
 * Exercises the delivery calculation by itself, with literal rules, ranges and holidays and no
 * database. Most tests pass a day type, a list of rule day and interval pairs, and an inclusive
 * range to calculateDeliveries, then compare the dates and, where holidays matter, the rule day a
 * moved delivery came from. The last table calls placeOffHolidays directly with three fixed dates
 * to compare the holiday rules. Weekdays are numbered from Sunday as 1, so Monday is 2 and Friday
 * is 6.
 */
#include "server/rules/calculation.h"

#include <gtest/gtest.h>

#include <set>

using cmpserver::calculateDeliveries;
using cmpserver::CalculatedDay;
using cmpserver::DayType;
using cmpserver::DeliveryRule;
using hostfw::Date;

namespace {

// Drops the rule day, for tests in which only the dates and their order matter.
std::vector<Date> datesOf(const std::vector<CalculatedDay>& days)
{
    std::vector<Date> out;
    for (const auto& d : days)
        out.push_back(d.date);
    return out;
}

} // namespace

TEST(Calculation, WeeklyYearIsEveryWeekdayOfTheYear)
{
    // 1900 is not a leap year and 2000 is, so the list covers both sides of the century rule as
    // well as an ordinary and a leap year.
    for (int year : {2023, 2024, 1900, 2000}) {
        for (int weekday = 1; weekday <= 7; ++weekday) {
            SCOPED_TRACE(std::to_string(year) + " weekday " + std::to_string(weekday));
            std::vector<Date> expected;
            // Independent of the weekday arithmetic: walk the days and ask each one.
            for (int m = 1; m <= 12; ++m)
                for (int d = 1; d <= Date::daysInMonth(year, m); ++d)
                    if (Date(year, m, d).weekday() == weekday)
                        expected.emplace_back(year, m, d);
            const auto days = calculateDeliveries(DayType::Weekly, {{weekday, 1}},
                                                  Date(year, 1, 1), Date(year, 12, 31));
            EXPECT_EQ(datesOf(days), expected);
            // Guards against two empty lists comparing equal, which would happen if weekday()
            // matched nothing.
            EXPECT_GE(days.size(), 52u);
        }
    }
}

TEST(Calculation, TwoWeekdaysMergeInDateOrder)
{
    // The Friday rule is given before the Monday one, so the expected order must come from the
    // dates and not from the order of the rules.
    const auto days = calculateDeliveries(DayType::Weekly, {{6, 1}, {2, 1}}, Date(2024, 3, 1),
                                          Date(2024, 3, 10));
    // March 2024: Friday 1st; Monday 4th; Friday 8th.
    EXPECT_EQ(datesOf(days), (std::vector<Date>{{2024, 3, 1}, {2024, 3, 4}, {2024, 3, 8}}));
}

TEST(Calculation, MonthlyDayPastTheMonthEndFallsOnItsLastDay)
{
    struct Case {
        int year;
        int day;
    };
    // Day 30 in 2023 falls back to 28 February, while day 29 in 2024 needs no change in any month
    // because that February has 29 days.
    for (const Case c : {Case{2024, 31}, Case{2023, 31}, Case{2023, 30}, Case{2024, 29}}) {
        SCOPED_TRACE(std::to_string(c.year) + " day " + std::to_string(c.day));
        const auto days = calculateDeliveries(DayType::Monthly, {{c.day, 1}}, Date(c.year, 1, 1),
                                              Date(c.year, 12, 31));
        // Stops the test on another count, since the loop below indexes by month.
        ASSERT_EQ(days.size(), 12u);
        for (int m = 1; m <= 12; ++m) {
            const int expected = std::min(c.day, Date::daysInMonth(c.year, m));
            EXPECT_EQ(days[static_cast<std::size_t>(m - 1)].date, Date(c.year, m, expected));
        }
    }
}

TEST(Calculation, MonthlyOnlyInsideTheRange)
{
    const auto days = calculateDeliveries(DayType::Monthly, {{10, 1}}, Date(2024, 1, 15),
                                          Date(2024, 3, 5));
    // 10 January is before the start and 10 March after the end, which leaves February.
    EXPECT_EQ(datesOf(days), (std::vector<Date>{{2024, 2, 10}}));
}

TEST(Calculation, RecurringCountsFromTheFirstSuchWeekdayOfTheYear)
{
    // 2024-01-01 is a Monday; Wednesday (4) first falls on the 3rd.
    const auto days = calculateDeliveries(DayType::Recurring, {{4, 3}}, Date(2024, 1, 1),
                                          Date(2024, 12, 31));
    // front() and back() on an empty vector are undefined, so the test must stop here if nothing
    // came back.
    ASSERT_FALSE(days.empty());
    EXPECT_EQ(days.front().date, Date(2024, 1, 3));
    for (std::size_t i = 1; i < days.size(); ++i)
        EXPECT_EQ(days[i].date.serial() - days[i - 1].date.serial(), 21);
    EXPECT_EQ(days.size(), 18u); // 3 Jan + 21 * 17 = 25 Dec, the last before 2025
    EXPECT_EQ(days.back().date, Date(2024, 12, 25));
}

TEST(Calculation, RecurringIntervalBelowOneIsWeekly)
{
    const auto weekly = calculateDeliveries(DayType::Weekly, {{2, 1}}, Date(2024, 1, 1),
                                            Date(2024, 12, 31));
    const auto zero = calculateDeliveries(DayType::Recurring, {{2, 0}}, Date(2024, 1, 1),
                                          Date(2024, 12, 31));
    // An interval of 0 is treated as 1; taken literally, the step would not advance.
    EXPECT_EQ(datesOf(zero), datesOf(weekly));
}

TEST(Calculation, HolidaysMoveToTheNextFreeDayAndRememberTheRuleDay)
{
    // Mondays of January 2024: 1, 8, 15, 22, 29. The 8th and 9th are holidays.
    const auto days =
        calculateDeliveries(DayType::Weekly, {{2, 1}}, Date(2024, 1, 1), Date(2024, 1, 31),
                            {Date(2024, 1, 8), Date(2024, 1, 9), Date(2024, 5, 1)});
    // The second member is the rule day and stays empty for a delivery that was not moved. The
    // holiday on 1 May is outside the range and affects nothing.
    const std::vector<CalculatedDay> expected{{Date(2024, 1, 1), std::nullopt},
                                              {Date(2024, 1, 10), Date(2024, 1, 8)},
                                              {Date(2024, 1, 15), std::nullopt},
                                              {Date(2024, 1, 22), std::nullopt},
                                              {Date(2024, 1, 29), std::nullopt}};
    EXPECT_EQ(days, expected);
}

TEST(Calculation, MovedDayPastTheRangeIsDropped)
{
    const auto days = calculateDeliveries(DayType::Monthly, {{31, 1}}, Date(2024, 1, 1),
                                          Date(2024, 1, 31), {Date(2024, 1, 31)});
    // The 31st would move to 1 February, past the last day. It is left out; it does not stay on
    // the holiday.
    EXPECT_TRUE(days.empty());
}

TEST(Calculation, MovedDayLandingOnADeliveryIsNotDoubled)
{
    // Days 10 and 11 of the month; the 10th is a holiday and would move onto the 11th.
    const auto days = calculateDeliveries(DayType::Monthly, {{10, 1}, {11, 1}},
                                          Date(2024, 4, 1), Date(2024, 4, 30),
                                          {Date(2024, 4, 10)});
    // The delivery that belongs on the 11th wins over the one moved there, so no rule day is
    // recorded.
    EXPECT_EQ(days, (std::vector<CalculatedDay>{{Date(2024, 4, 11), std::nullopt}}));
}

TEST(Calculation, TwoMovedDaysOnOneFreeDayGiveOneDelivery)
{
    const auto days = calculateDeliveries(DayType::Monthly, {{10, 1}, {11, 1}},
                                          Date(2024, 4, 1), Date(2024, 4, 30),
                                          {Date(2024, 4, 10), Date(2024, 4, 11)});
    // Both deliveries move to the 12th, and the one kept remembers the earlier rule day, the 10th.
    EXPECT_EQ(days, (std::vector<CalculatedDay>{{Date(2024, 4, 12), Date(2024, 4, 10)}}));
}

TEST(Calculation, RuleDaysThatCannotBeGiveNothing)
{
    struct Case {
        const char* name;
        DayType type;
        int day;
    };
    // The range is a whole year, so an empty result comes from the rule day and not from a short
    // window. Month day 32 is not cut to the month's end as 31 is.
    for (const Case& c : {Case{"weekday 0", DayType::Weekly, 0},
                          Case{"weekday 8", DayType::Weekly, 8},
                          Case{"month day 0", DayType::Monthly, 0},
                          Case{"month day 32", DayType::Monthly, 32},
                          Case{"recurring 9", DayType::Recurring, 9}}) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(calculateDeliveries(c.type, {{c.day, 1}}, Date(2024, 1, 1),
                                        Date(2024, 12, 31))
                        .empty());
    }
}

TEST(Calculation, EmptyOrReversedRangeGivesNothing)
{
    // The start is after the end here; the second check has a proper range but no rules.
    EXPECT_TRUE(calculateDeliveries(DayType::Weekly, {{2, 1}}, Date(2024, 2, 1), Date(2024, 1, 1))
                    .empty());
    EXPECT_TRUE(calculateDeliveries(DayType::Weekly, {}, Date(2024, 1, 1), Date(2024, 12, 31))
                    .empty());
}

TEST(Calculation, LastYearOfTheCalendarDoesNotOverflow)
{
    // The last delivery is the last day of the year 9999, so moving on to the following month
    // would leave the calendar.
    const auto days = calculateDeliveries(DayType::Monthly, {{31, 1}}, Date(9999, 1, 1),
                                          Date(9999, 12, 31));
    EXPECT_EQ(days.size(), 12u);
    EXPECT_EQ(days.back().date, Date(9999, 12, 31));
}

TEST(Calculation, DayTypeCodes)
{
    EXPECT_EQ(cmpserver::dayTypeFromCode('S'), DayType::Weekly);
    EXPECT_EQ(cmpserver::dayTypeFromCode('M'), DayType::Monthly);
    EXPECT_EQ(cmpserver::dayTypeFromCode('R'), DayType::Recurring);
    // An unknown code gives an empty optional, which callers must check before using the value.
    EXPECT_EQ(cmpserver::dayTypeFromCode('X'), std::nullopt);
}

TEST(Calculation, HolidayRuleCodes)
{
    using cmpserver::HolidayRule;
    EXPECT_EQ(cmpserver::holidayRuleFromCode('P'), HolidayRule::Next);
    EXPECT_EQ(cmpserver::holidayRuleFromCode('A'), HolidayRule::Previous);
    EXPECT_EQ(cmpserver::holidayRuleFromCode('D'), HolidayRule::Drop);
    EXPECT_EQ(cmpserver::holidayRuleFromCode('C'), HolidayRule::Closest);
    // The codes are case-sensitive: P is known and p is not.
    EXPECT_EQ(cmpserver::holidayRuleFromCode('p'), std::nullopt);
}

// Days 10, 12 and 14 of April 2024 inside the window from the 5th to the 20th.
TEST(Calculation, HolidaysArePlacedByTheRule)
{
    using cmpserver::HolidayRule;
    struct Case {
        const char* name;
        HolidayRule rule;
        std::vector<int> holidays;                 // days of April
        std::vector<std::pair<int, int>> expected; // day, rule day (0: not moved)
    };
    // With "closest" and holidays on the 12th and 13th, the 11th is one day away from the 12th and
    // the 14th two, so the delivery goes back to the 11th. With the 11th to 13th the 10th and 14th
    // are equally near; the later is chosen, already has a delivery, and the moved one is dropped.
    // When the 5th to 16th are holidays, the 4th is nearer to the 10th than the 17th but lies
    // outside the window, so the 17th is taken, and the deliveries of the 12th and 14th collapse
    // into it.
    const std::vector<Case> cases{
        {"next: no holiday, nothing moves", HolidayRule::Next, {}, {{10, 0}, {12, 0}, {14, 0}}},
        {"previous: back past consecutive holidays", HolidayRule::Previous, {9, 10},
         {{8, 10}, {12, 0}, {14, 0}}},
        {"previous: onto a delivery is dropped", HolidayRule::Previous, {11, 12},
         {{10, 0}, {14, 0}}},
        {"previous: two moved onto one free day, the earlier keeps it", HolidayRule::Previous,
         {12, 13, 14}, {{10, 0}, {11, 12}}},
        {"previous: the window's first day is the bound", HolidayRule::Previous,
         {5, 6, 7, 8, 9, 10}, {{12, 0}, {14, 0}}},
        {"previous: onto the window's first day", HolidayRule::Previous, {6, 7, 8, 9, 10},
         {{5, 10}, {12, 0}, {14, 0}}},
        {"drop: every holiday goes", HolidayRule::Drop, {10, 14}, {{12, 0}}},
        {"next: the window's last day is the bound", HolidayRule::Next,
         {14, 15, 16, 17, 18, 19, 20}, {{10, 0}, {12, 0}}},
        {"closest: one holiday is a tie, the later day", HolidayRule::Closest, {10},
         {{11, 10}, {12, 0}, {14, 0}}},
        {"closest: the previous day when nearer", HolidayRule::Closest, {12, 13},
         {{10, 0}, {11, 12}, {14, 0}}},
        {"closest: the next day when nearer", HolidayRule::Closest, {9, 10},
         {{11, 10}, {12, 0}, {14, 0}}},
        {"closest: each side of three holidays goes its own way", HolidayRule::Closest,
         {10, 11, 12}, {{9, 10}, {13, 12}, {14, 0}}},
        {"closest: a tie onto a delivery is dropped", HolidayRule::Closest, {11, 12, 13},
         {{10, 0}, {14, 0}}},
        {"closest: nothing before the window's first day, however near", HolidayRule::Closest,
         {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {{17, 10}}},
        {"closest: nothing after the window's last day, however near", HolidayRule::Closest,
         {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, {{6, 10}}},
        {"closest: no free day in the window", HolidayRule::Closest,
         {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Date> holidays;
        for (int d : c.holidays)
            holidays.push_back(Date(2024, 4, d));
        std::vector<CalculatedDay> expected;
        // A rule day of 0 in the table stands for a delivery that was not moved and becomes an
        // empty optional.
        for (const auto& [day, from] : c.expected)
            expected.push_back({Date(2024, 4, day),
                                from ? std::optional<Date>(Date(2024, 4, from)) : std::nullopt});
        // The window's last day comes before the holidays and its first day at the very end of the
        // arguments. Swapping the two dates would still compile.
        EXPECT_EQ(cmpserver::placeOffHolidays({Date(2024, 4, 10), Date(2024, 4, 12),
                                               Date(2024, 4, 14)},
                                              Date(2024, 4, 20), holidays, c.rule,
                                              Date(2024, 4, 5)),
                  expected);
    }
}
