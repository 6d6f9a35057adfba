#include "tests/server/rules_fixture.h"

#include <chrono>

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;

class CalculateMethod : public RulesTest {};

// Weekday by the standard library's calendar, not ours.
unsigned weekdayOf(int y, int m, int d)
{
    using namespace std::chrono;
    const year_month_day ymd{year(y), month(static_cast<unsigned>(m)),
                             day(static_cast<unsigned>(d))};
    return weekday(sys_days(ymd)).c_encoding(); // 0 Sunday
}

json yearCall(const std::string& branch, const std::string& peri, int year,
              const std::string& type, const std::string& proc = "2024-01-01")
{
    return {branch, peri, std::to_string(year) + "-01-01", proc, 12, type};
}

TEST_P(CalculateMethod, WeeklyYearIsEveryMondayOfTheYear)
{
    // 0004 has no holidays; periodicity 01 is Monday with the holiday check.
    ok("CalculaEntregas", yearCall("0004", "01", 2024, "S"));
    const auto expected =
        daysOfYearWhere(2024, [](int y, int m, int d) { return weekdayOf(y, m, d) == 1; });
    EXPECT_EQ(days("0004", "01"), expected);
    for (const Day& d : rows("0004", "01"))
        EXPECT_EQ(d.origin, "C");
}

TEST_P(CalculateMethod, MonthlyDay31FallsOnEachMonthsLastDay)
{
    ok("CalculaEntregas", yearCall("0004", "02", 2024, "M"));
    const auto expected = daysOfYearWhere(2024, [](int y, int m, int d) {
        return d == hostfw::Date::daysInMonth(y, m);
    });
    EXPECT_EQ(days("0004", "02"), expected);
}

TEST_P(CalculateMethod, HolidaysMoveAndKeepTheRuleDay)
{
    // Mondays of January 2024 for 0001; the 8th and 9th are its purchase holidays.
    const auto r = ok("CalculaEntregas", {"0001", "01", "2024-01-01", "2024-01-01", 1, "S"});
    EXPECT_EQ(r["args"], json({"0001", "01", "2024-01-01", "2024-01-01", 1, "S"}));
    const std::vector<Day> expected{{"2024-01-01", "2024-01-09", "C", ""},
                                    {"2024-01-10", "2024-01-14", "C", "2024-01-08"},
                                    {"2024-01-15", "2024-01-21", "C", ""},
                                    {"2024-01-22", "2024-01-28", "C", ""},
                                    {"2024-01-29", "", "C", ""}};
    EXPECT_EQ(rows("0001", "01"), expected);
}

TEST_P(CalculateMethod, ManualDaysSurviveARecalculationAndOthersAreReplaced)
{
    seed("0001", "05", {"2024-02-06", "2024-02-09"}, "M"); // a Tuesday and a Friday
    seed("0001", "05", {"2024-02-13", "2024-02-20"}, "E");
    seed("0001", "05", {"2024-02-14"}, "C");
    ok("CalculaEntregas", {"0001", "05", "2024-02-01", "2024-01-01", 1, "S"});
    const std::vector<Day> expected{{"2024-02-02", "2024-02-05", "C", ""},
                                    {"2024-02-06", "2024-02-08", "M", ""},
                                    {"2024-02-09", "2024-02-15", "M", ""},
                                    {"2024-02-16", "2024-02-22", "C", ""},
                                    {"2024-02-23", "", "C", ""}};
    EXPECT_EQ(rows("0001", "05"), expected);
}

TEST_P(CalculateMethod, NoDayBeforeTheProcessingDateIsWrittenOrRemoved)
{
    // 0002 processes from 2024-03-15; the screen's processing date may be earlier or later.
    seed("0002", "05", {"2024-03-06", "2024-03-13"}, "C");
    ok("CalculaEntregas", {"0002", "05", "2024-03-01", "2024-03-01", 1, "S"});
    EXPECT_EQ(days("0002", "05"),
              (std::vector<std::string>{"2024-03-06", "2024-03-13", "2024-03-15", "2024-03-22",
                                        "2024-03-29"}));
    ok("CalculaEntregas", {"0002", "05", "2024-03-01", "2024-03-25", 1, "S"});
    EXPECT_EQ(days("0002", "05"),
              (std::vector<std::string>{"2024-03-06", "2024-03-13", "2024-03-15", "2024-03-22",
                                        "2024-03-29"}));
    refused("CalculaEntregas", {"0002", "05", "2024-02-01", "2024-01-01", 1, "S"},
            "processamento");
}

TEST_P(CalculateMethod, NextDeliveryIsMendedAcrossTheWindow)
{
    seed("0001", "05", {"2024-01-26"}, "M");
    seed("0001", "05", {"2024-03-01"}, "M");
    ok("CalculaEntregas", {"0001", "05", "2024-02-01", "2024-01-01", 1, "S"});
    const auto r = rows("0001", "05");
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r.front().next, "2024-02-01"); // the day before 2 February
    EXPECT_EQ(r[4].date, "2024-02-23");
    EXPECT_EQ(r[4].next, "2024-02-29");
    EXPECT_EQ(r.back().next, "");
}

TEST_P(CalculateMethod, RecurringOnlyForAWholeYear)
{
    refused("CalculaEntregas", {"0001", "03", "2024-02-01", "2024-01-01", 1, "R"}, "ano inteiro");
    refused("CalculaEntregas", {"0001", "03", "2024-01-01", "2024-01-01", 6, "R"}, "ano inteiro");
    EXPECT_TRUE(days("0001", "03").empty());
    ok("CalculaEntregas", yearCall("0001", "03", 2024, "R"));
    const auto d = days("0001", "03");
    ASSERT_EQ(d.size(), 26u); // Wednesdays from 3 January, every second one
    EXPECT_EQ(d.front(), "2024-01-03");
    EXPECT_EQ(d[1], "2024-01-17");
    EXPECT_EQ(d.back(), "2024-12-18");
}

TEST_P(CalculateMethod, PeriodicityWithoutDeliveryDaysIsRefused)
{
    refused("CalculaEntregas", yearCall("0001", "04", 2024, "S"),
            "Não há dia de entrega cadastrado para esta periodicidade.");
}

TEST_P(CalculateMethod, RefusalsChangeNothing)
{
    seed("0001", "05", {"2024-02-06"});
    const auto before = snapshot();
    struct Case {
        const char* name;
        json args;
        const char* message;
    };
    const std::vector<Case> cases{
        {"rescinded", yearCall("0003", "05", 2024, "S"), "rescindido"},
        {"unknown branch", yearCall("0077", "05", 2024, "S"), "0077"},
        {"unknown periodicity", yearCall("0001", "77", 2024, "S"), "77"},
        {"no months", {"0001", "05", "2024-01-01", "2024-01-01", 0, "S"}, "meses"},
        {"past 9999", {"0001", "05", "9999-06-01", "2024-01-01", 12, "S"}, "9999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        refused("CalculaEntregas", c.args, c.message);
        EXPECT_EQ(snapshot(), before);
    }
}

} // namespace

CMPSERVER_RULES_SUITE(CalculateMethod);

} // namespace cmpserver::testing
