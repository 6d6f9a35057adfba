/*
 * Loads the demo data into a migrated database and compares the calendars it produces with dates
 * worked out by hand. The current day is passed in as a fixed date, so the results do not depend
 * on when the tests run. Most calendar tests read the delivery days of branch '0001' for one
 * periodicity and check known dates, totals or spacing. The last test walks through all calendars
 * at once and checks how each day links to the next. Everything runs on each engine under test.
 */
#include "platform/db/demo_data.h"

#include "platform/db/schema.h"
#include "tests/support/test_db.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace hostfw::db {
namespace {

using test::EngineTest;

// A date in a leap year, which lets the monthly test check February 29. Changing the year would
// invalidate the dates and counts written out below.
const Date kToday(2024, 6, 15);

class DemoDataTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        c = openMigrated();
        loadDemoData(*c, kToday);
    }

    // Delivery days of one branch and periodicity in ascending order, limited to the year of
    // kToday. The loaded calendar runs on into the next year, which would otherwise upset the
    // totals.
    std::vector<Date> days(const char* branch, const char* periodicity)
    {
        const DataPacket p = c->select("SELECT DTENTREGA FROM CALECOMP WHERE CDFILIAL = :F AND "
                                       "CDPERIENTR = :P ORDER BY DTENTREGA",
                                       Params().set("F", branch).set("P", periodicity));
        std::vector<Date> out;
        for (const Row& r : p.rows)
            if (r[0].toDate().year() == kToday.year())
                out.push_back(r[0].toDate());
        return out;
    }

    bool has(const std::vector<Date>& list, const Date& d)
    {
        return std::find(list.begin(), list.end(), d) != list.end();
    }

    std::unique_ptr<Connection> c;
};

TEST_P(DemoDataTest, BranchesOperatorsAndGroupings)
{
    const DataPacket f = c->select("SELECT CDFILIAL, IDCNTRRESC, DTPROC FROM FILIAL ORDER BY 1");
    ASSERT_EQ(f.rows.size(), 12u);
    EXPECT_EQ(f.rows.front()[0], Variant("0001"));
    EXPECT_EQ(f.rows.back()[0], Variant("0012"));
    int rescinded = 0;
    for (const Row& r : f.rows) {
        // The comparison adds 1 or 0, so the sum is the number of rows with "S".
        rescinded += r[1] == Variant("S");
        EXPECT_EQ(r[2], Variant(kToday));
    }
    EXPECT_EQ(rescinded, 1);
    const DataPacket ops = c->select("SELECT CDOPERADOR FROM OPERADOR WHERE DSSENHA IS NULL "
                                     "ORDER BY CDOPERADOR");
    ASSERT_EQ(ops.rows.size(), 2u);
    EXPECT_EQ(ops.rows[0][0], Variant("COMPRAS"));
    EXPECT_EQ(ops.rows[1][0], Variant("DEMO"));
    // Compares the whole result, so it also checks that there is exactly one row.
    EXPECT_EQ(c->select("SELECT IDRESTRFILIOPER FROM PARAMGERAL").rows,
              std::vector<Row>{Row{Variant("N")}});
    for (const Row& r : c->select("SELECT CDGRUPFILI FROM GRUPFILI").rows) {
        const std::string code = r[0].toText();
        EXPECT_EQ(code.size(), 10u);
        EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
    }
    EXPECT_GE(c->select("SELECT CDFILIAL FROM FILIGRUPFILI").rows.size(), 12u);
}

TEST_P(DemoDataTest, OnePeriodicityOfEachKind)
{
    const DataPacket p = c->select("SELECT P.CDPERIENTR, P.IDTIPODIA, P.IDDIANUTIL, "
                                   "(SELECT COUNT(*) FROM DIASENTR D WHERE D.CDPERIENTR = "
                                   "P.CDPERIENTR) AS NDIAS FROM PERIENTR P ORDER BY 1");
    std::set<std::string> types;
    int workingDays = 0;
    int withoutDays = 0;
    for (const Row& r : p.rows) {
        // The set merges repeats, so several periodicities may share a type as long as all three
        // types occur.
        types.insert(r[1].toText());
        workingDays += r[2] == Variant("S");
        // The subquery counts the day rows belonging to each periodicity; exactly one periodicity
        // has none.
        withoutDays += r[3] == Variant(0);
    }
    EXPECT_EQ(types, (std::set<std::string>{"M", "R", "S"}));
    EXPECT_EQ(workingDays, 3); // one per holiday rule
    EXPECT_EQ(withoutDays, 1);
}

TEST_P(DemoDataTest, LoadingTwiceChangesNothing)
{
    const std::size_t before = c->select("SELECT CDFILIAL FROM CALECOMP").rows.size();
    // The different date makes a second load visible: had it done anything, DTPROC or the number
    // of days could change. Both must stay as the first load left them.
    loadDemoData(*c, Date(2030, 1, 1));
    EXPECT_EQ(c->select("SELECT CDFILIAL FROM CALECOMP").rows.size(), before);
    EXPECT_EQ(c->select("SELECT DTPROC FROM FILIAL").rows.at(0).at(0), Variant(kToday));
}

TEST_P(DemoDataTest, WeeklyCalendarHoldsEveryMondayAndThursday)
{
    const auto list = days("0001", "01");
    int expected = 0;
    // Weekdays count from Sunday as 1, so 2 is Monday and 5 is Thursday. 2024 starts on a Monday
    // and has 366 days, giving 53 Mondays and 52 Thursdays, 105 in all.
    for (Date d(2024, 1, 1); d.year() == 2024; d = d.addDays(1))
        expected += d.weekday() == 2 || d.weekday() == 5;
    EXPECT_EQ(static_cast<int>(list.size()), expected);
    EXPECT_TRUE(has(list, Date(2024, 1, 1)));   // Monday
    EXPECT_TRUE(has(list, Date(2024, 1, 4)));   // Thursday
    EXPECT_FALSE(has(list, Date(2024, 1, 2)));  // Tuesday
    EXPECT_TRUE(has(list, Date(2024, 12, 30))); // Monday
    // The next year is there too, so late in a year the demo has days to work on.
    const DataPacket next = c->select("SELECT MIN(DTENTREGA) AS FIRSTDAY FROM CALECOMP WHERE "
                                      "CDFILIAL = '0001' AND CDPERIENTR = '01' AND DTENTREGA > :L",
                                      Params().set("L", Date(2024, 12, 31)));
    ASSERT_EQ(next.rows.size(), 1u);
    EXPECT_EQ(next.rows[0][0].toDate(), Date(2025, 1, 2)); // Thursday
}

TEST_P(DemoDataTest, MonthlyCalendarClampsToTheMonthsEnd)
{
    const auto list = days("0001", "02");
    // Two days a month, the 10th and the 31st. In a shorter month the 31st becomes the last day,
    // such as February 29 or April 30, and must not run over into March 1.
    EXPECT_EQ(list.size(), 24u);
    for (const Date& d : {Date(2024, 1, 10), Date(2024, 1, 31), Date(2024, 2, 29),
                          Date(2024, 4, 30), Date(2024, 12, 31)})
        EXPECT_TRUE(has(list, d)) << d.iso();
    EXPECT_FALSE(has(list, Date(2024, 3, 1)));
}

TEST_P(DemoDataTest, RecurringCalendarEveryOtherWednesdayFromTheFirst)
{
    const auto list = days("0001", "03");
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), Date(2024, 1, 3));
    EXPECT_FALSE(has(list, Date(2024, 1, 10)));
    EXPECT_TRUE(has(list, Date(2024, 1, 17)));
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_EQ(list[i].serial() - list[i - 1].serial(), 14) << list[i].iso();
    // From January 3, 25 steps of 14 days are 350 days, which ends on December 18 and makes 26
    // deliveries. One more step would fall in 2025.
    EXPECT_EQ(list.back(), Date(2024, 12, 18));
    EXPECT_EQ(list.size(), 26u);
}

TEST_P(DemoDataTest, WorkingDayCalendarMovesOffHolidays)
{
    const auto list = days("0001", "04");
    // Good Friday 2024-03-29 and 2024-11-15 are holidays on Fridays.
    EXPECT_FALSE(has(list, Date(2024, 3, 29)));
    EXPECT_TRUE(has(list, Date(2024, 3, 30)));
    EXPECT_FALSE(has(list, Date(2024, 11, 15)));
    // DTORIGEM holds the day a delivery was moved from and is null for one that was not moved. The
    // upper limit keeps the next year's moves out of the count.
    const DataPacket moved = c->select("SELECT DTENTREGA, DTORIGEM FROM CALECOMP WHERE CDFILIAL "
                                       "= '0001' AND CDPERIENTR = '04' AND DTORIGEM IS NOT NULL "
                                       "AND DTENTREGA <= :L ORDER BY DTENTREGA",
                                       Params().set("L", Date(2024, 12, 31)));
    ASSERT_EQ(moved.rows.size(), 2u);
    EXPECT_EQ(moved.rows[0][0], Variant(Date(2024, 3, 30)));
    EXPECT_EQ(moved.rows[0][1], Variant(Date(2024, 3, 29)));
    EXPECT_EQ(moved.rows[1][1], Variant(Date(2024, 11, 15)));
    // The join finds deliveries that fall on a holiday of their own branch. It has no date limit,
    // so it also covers the second year and the other branches.
    const DataPacket clash = c->select("SELECT C.DTENTREGA FROM CALECOMP C, FERICOMP F WHERE "
                                       "F.CDFILIAL = C.CDFILIAL AND F.DTFERICOMP = C.DTENTREGA "
                                       "AND C.CDPERIENTR = '04'");
    EXPECT_TRUE(clash.rows.empty());
}

// 04, 06 and 07 have the same delivery days and differ only in their holiday rule.
TEST_P(DemoDataTest, EachHolidayRuleHasAPeriodicity)
{
    const DataPacket rules = c->select("SELECT CDPERIENTR, IDREGRAFERI FROM PERIENTR WHERE "
                                       "CDPERIENTR IN ('04', '06', '07') ORDER BY 1");
    // Ordered by code, the rows are 04, 06 and 07, in step with the three rules checked next.
    ASSERT_EQ(rules.rows.size(), 3u);
    EXPECT_EQ(rules.rows[0][1], Variant("P"));
    EXPECT_EQ(rules.rows[1][1], Variant("A"));
    EXPECT_EQ(rules.rows[2][1], Variant("D"));
    // Good Friday 2024-03-29: the Saturday after, the Thursday before, or no delivery.
    EXPECT_TRUE(has(days("0001", "04"), Date(2024, 3, 30)));
    const auto previous = days("0001", "06");
    EXPECT_TRUE(has(previous, Date(2024, 3, 28)));
    EXPECT_FALSE(has(previous, Date(2024, 3, 29)));
    const auto dropped = days("0001", "07");
    // The two neighbouring days are checked as well, to show that the delivery was left out and
    // not moved either way.
    for (const Date& d : {Date(2024, 3, 28), Date(2024, 3, 29), Date(2024, 3, 30)})
        EXPECT_FALSE(has(dropped, d)) << d.iso();
    // Rule 07 drops the two deliveries that 04 moves, on March 29 and November 15. The 2 is added
    // on this side because subtracting from an unsigned size could wrap around.
    EXPECT_EQ(dropped.size() + 2, days("0001", "04").size());
}

TEST_P(DemoDataTest, EachDayCoversUpToTheNextDelivery)
{
    // With this order the next delivery of a series is simply the next row, which the loop below
    // relies on.
    const DataPacket p = c->select("SELECT CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT, "
                                   "IDORIGEM FROM CALECOMP ORDER BY CDFILIAL, CDPERIENTR, "
                                   "DTENTREGA");
    // Guards against a nearly empty calendar, with which the loop would pass without checking
    // much.
    ASSERT_GT(p.rows.size(), 300u);
    std::set<std::string> series;
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        const Row& r = p.rows[i];
        EXPECT_EQ(r[4], Variant("C"));
        series.insert(r[0].toText() + r[1].toText());
        // A row ends its series when it is the last of all or when the next one has another branch
        // or periodicity. The size test must come first, since it keeps i + 1 from reading past
        // the end.
        const bool last = i + 1 == p.rows.size() || p.rows[i + 1][0] != r[0]
                          || p.rows[i + 1][1] != r[1];
        if (last) {
            EXPECT_TRUE(r[3].isNull()) << r[2].debugText();
        } else {
            ASSERT_FALSE(r[3].isNull()) << r[2].debugText();
            // The covered span ends the day before the next delivery: with deliveries on January 1
            // and 4, the first row holds January 3. The last row of a series has no next delivery
            // and holds null.
            EXPECT_EQ(r[3].toDate(), p.rows[i + 1][2].toDate().addDays(-1));
        }
    }
    EXPECT_GE(series.size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(Engines, DemoDataTest, ::testing::ValuesIn(test::allEngines()),
                         test::engineTestName);

} // namespace
} // namespace hostfw::db
