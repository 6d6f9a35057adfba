/*
 * Pins down the calendar arithmetic, parsing and formatting of Date and DateTime, and the text of
 * the UTC stamp. Dates run from 0001-01-01, serial 0, to 9999-12-31, and the cases sit where such
 * code tends to slip: leap years, month ends and the limits of the range.
 */
#include "platform/core/date.h"
#include "platform/core/errors.h"

#include <gtest/gtest.h>

using hostfw::Date;
using hostfw::DateTime;

TEST(Date, WeekdayRunsFromSundayOneToSaturdaySeven)
{
    EXPECT_EQ(Date(2024, 3, 3).weekday(), 1);  // Sunday
    EXPECT_EQ(Date(2024, 3, 9).weekday(), 7);  // Saturday
    // Serial 0 is a Monday, so serial 5 is the first Saturday (7) and serial 6 the first Sunday
    // (1).
    EXPECT_EQ(Date(1, 1, 1).weekday(), 2);     // Monday
    EXPECT_EQ(Date(2000, 2, 29).weekday(), 3); // Tuesday
    EXPECT_EQ(Date(9999, 12, 31).weekday(), 6);
}

TEST(Date, SerialRoundTripsAcrossTheWholeRange)
{
    // 58 and 59 are 28 February and 1 March of year 1, which has no leap day; 365 opens year 2 and
    // 3652058 is 9999-12-31.
    for (long s : {0L, 1L, 58L, 59L, 365L, 730119L, 738950L, 3652058L}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(Date::fromSerial(s).serial(), s);
    }
    EXPECT_EQ(Date(1, 1, 1).serial(), 0);
    // Two days apart, because 29 February 2024 lies between them.
    EXPECT_EQ(Date(2024, 3, 1).serial() - Date(2024, 2, 28).serial(), 2);
    EXPECT_EQ(Date(2023, 12, 31).addDays(1), Date(2024, 1, 1));
}

TEST(Date, MonthBoundsFollowLeapYears)
{
    EXPECT_EQ(Date(2024, 2, 10).lastOfMonth(), Date(2024, 2, 29));
    EXPECT_EQ(Date(2023, 2, 10).lastOfMonth(), Date(2023, 2, 28));
    // A century is a leap year only when 400 divides it: 2000 is, 1900 isn't.
    EXPECT_EQ(Date(1900, 2, 1).lastOfMonth(), Date(1900, 2, 28));
    EXPECT_EQ(Date(2000, 2, 1).lastOfMonth(), Date(2000, 2, 29));
    EXPECT_EQ(Date(2024, 5, 31).firstOfMonth(), Date(2024, 5, 1));
    // A day the target month lacks is cut back to its last one, so 31 January gives 29 February.
    EXPECT_EQ(Date(2024, 1, 31).addMonths(1), Date(2024, 2, 29));
    EXPECT_EQ(Date(2024, 11, 15).addMonths(2), Date(2025, 1, 15));
}

TEST(Date, ImpossibleDaysAreRefused)
{
    EXPECT_THROW(Date(2023, 2, 29), hostfw::Error);
    EXPECT_THROW(Date(2024, 13, 1), hostfw::Error);
    EXPECT_THROW(Date(0, 1, 1), hostfw::Error);
    // The constructor throws on a bad date, while parseIso returns an empty result. Short fields
    // such as "2024-1-01" are refused as well as impossible days.
    for (const char* bad : {"2023-02-29", "2024-1-01", "2024/01/01", "", "abcd-ef-gh", "2024-04-31"})
        EXPECT_FALSE(Date::parseIso(bad)) << bad;
    EXPECT_EQ(*Date::parseIso("2024-02-29"), Date(2024, 2, 29));
}

TEST(Date, FormatsAndDateTimesReadBack)
{
    EXPECT_EQ(Date(2024, 3, 5).format("dd/mm/yyyy"), "05/03/2024");
    EXPECT_EQ(Date(2024, 3, 5).format("MM"), "03");
    EXPECT_EQ(Date(24, 3, 5).format("YYYY"), "0024");
    auto dt = DateTime::parseIso("2024-03-05T13:45:10");
    ASSERT_TRUE(dt);
    EXPECT_EQ(dt->iso(), "2024-03-05T13:45:10");
    // Given true, a midnight value is written as the date alone.
    EXPECT_EQ(DateTime(Date(2024, 3, 5)).iso(true), "2024-03-05");
    EXPECT_FALSE(DateTime::parseIso("2024-03-05T25:00:00"));
}

// The server's stamp: UTC whatever the local zone, to the second (the fraction dropped), of
// fixed width so that texts sort as instants do.
TEST(Date, UtcSecondStampsAreUtcFixedWidthAndSortAsInstants)
{
    using namespace std::chrono;
    const auto at = [](long long seconds, int ms = 0) {
        return system_clock::time_point(duration_cast<system_clock::duration>(
            std::chrono::seconds(seconds) + milliseconds(ms)));
    };
    struct Case {
        long long seconds;
        int ms;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "1970-01-01T00:00:00Z"},
        {951782400, 999, "2000-02-29T00:00:00Z"},     // a leap day, the fraction dropped
        {1735689599, 0, "2024-12-31T23:59:59Z"},      // the last second of a year
        {1735689600, 0, "2025-01-01T00:00:00Z"},
        {7258118400, 0, "2200-01-01T00:00:00Z"},
    };
    // Empty sorts before any stamp, so the first comparison holds; the cases must stay in
    // ascending order for the rest.
    std::string before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = hostfw::utcSecondText(at(c.seconds, c.ms));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(text.size(), 20u);
        EXPECT_LT(before, text);
        before = text;
    }
}
