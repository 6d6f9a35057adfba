// Order deadlines counted back over the branch's working days, through GetPrazCaleComp on both
// engines: weekends, runs of holidays, a year's end, a holiday on the deadline itself, what is
// overdue, and whose branches an operator sees.
#include "tests/server/rules_fixture.h"

#include "platform/core/date.h"

namespace cmpserver::testing {

namespace {

using hostfw::Date;
using hostfw::db::Params;
using json = nlohmann::json;

class OrderDeadlines : public RulesTest {
protected:
    void setLead(const std::string& peri, int days)
    {
        exec("UPDATE PERIENTR SET QTDIASANTEC = :N WHERE CDPERIENTR = :P",
             Params().set("N", days).set("P", peri));
    }

    void addHolidays(const std::string& branch, const std::vector<std::string>& days)
    {
        for (const std::string& d : days)
            exec("INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP) VALUES (:B, :D)",
                 Params().set("B", branch).set("D", *Date::parseIso(d)));
    }

    // The answer's rows as [branch, periodicity, day, lead, deadline, overdue].
    json deadlines(const std::string& branches, const std::string& peris, const std::string& from,
                   const std::string& to, const std::string& op = "ADM")
    {
        return ok("GetPrazCaleComp", {branches, peris, from, to}, op)["data"]["rows"];
    }
};

TEST_P(OrderDeadlines, CountBackOverWeekendsHolidaysAndTheYearsEnd)
{
    struct Case {
        const char* what;
        const char* branch;
        int lead;
        std::vector<std::string> holidays;
        const char* delivery;
        const char* deadline; // nullptr: no deadline
    };
    // 2031-03-10 is a Monday; 2031-01-01 a Wednesday.
    const std::vector<Case> cases = {
        {"lead 0 is no deadline", "0001", 0, {}, "2031-03-12", nullptr},
        {"lead 1 from a Monday is the Friday before", "0001", 1, {}, "2031-03-10", "2031-03-07"},
        {"lead 3 without holidays", "0001", 3, {}, "2031-03-13", "2031-03-10"},
        {"lead 3 over two holidays in a row and a weekend", "0001", 3,
         {"2031-03-11", "2031-03-12"}, "2031-03-13", "2031-03-06"},
        {"a holiday on the deadline itself moves it back", "0001", 1, {"2031-03-12"},
         "2031-03-13", "2031-03-11"},
        {"across the year's end, the holidays of the year before count", "0001", 3,
         {"2030-12-31", "2031-01-01"}, "2031-01-03", "2030-12-27"},
        {"another branch's holidays do not count", "0004", 3, {}, "2031-03-13", "2031-03-10"},
        {"lead 1 on the delivery's own holiday counts from the day before", "0001", 1,
         {"2031-03-13"}, "2031-03-13", "2031-03-12"},
        {"holidays for longer than the lead time's span", "0001", 1, {}, "2031-03-10",
         "2031-01-31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM CALECOMP");
        exec("DELETE FROM FERICOMP WHERE DTFERICOMP >= '2030-01-01'");
        std::vector<std::string> holidays = c.holidays;
        if (std::string(c.what).rfind("holidays for longer", 0) == 0)
            for (Date d(2031, 2, 1); d < Date(2031, 3, 10); d = d.addDays(1))
                holidays.push_back(d.iso());
        addHolidays("0001", holidays);
        // The same holidays on 0002: a branch not asked for is not read for 0004's answer.
        addHolidays("0002", holidays);
        setLead("05", c.lead);
        seed(c.branch, "05", {c.delivery});
        const json rows = deadlines("_" + std::string(c.branch) + "_", "T", "2031-01-01",
                                    "2031-12-31");
        if (!c.deadline) {
            EXPECT_TRUE(rows.empty()) << rows.dump();
            continue;
        }
        ASSERT_EQ(rows.size(), 1u) << rows.dump();
        EXPECT_EQ(rows[0], json({c.branch, "05", c.delivery, c.lead, c.deadline, "N"}));
    }
}

TEST_P(OrderDeadlines, EachPeriodicityCountsItsOwnLeadTimeAndTheRangeBoundsTheDays)
{
    setLead("01", 1);
    setLead("05", 2);
    seed("0001", "01", {"2031-03-03", "2031-03-10", "2031-03-17"});
    seed("0001", "05", {"2031-03-07", "2031-03-14"});
    seed("0001", "02", {"2031-03-31"}); // no lead time
    EXPECT_EQ(deadlines("T", "T", "2031-03-05", "2031-03-14"),
              json::parse(R"([["0001", "01", "2031-03-10", 1, "2031-03-07", "N"],
                              ["0001", "05", "2031-03-07", 2, "2031-03-05", "N"],
                              ["0001", "05", "2031-03-14", 2, "2031-03-12", "N"]])"));
    EXPECT_EQ(deadlines("_0001_", "_01_", "2031-03-10", "2031-03-10").size(), 1u);
    EXPECT_TRUE(deadlines("_", "T", "2031-01-01", "2031-12-31").empty());
    EXPECT_TRUE(deadlines("T", "_", "2031-01-01", "2031-12-31").empty());
}

TEST_P(OrderDeadlines, ADeadlineBeforeTheProcessingDateOrTodayIsOverdue)
{
    setLead("05", 1);
    // 0002's processing date is a Friday: a deadline on it is still in time, one before not.
    exec("UPDATE FILIAL SET DTPROC = '2031-03-07' WHERE CDFILIAL = '0002'");
    seed("0002", "05", {"2031-03-07", "2031-03-10"});
    // Days long past are overdue whatever the processing date (0001's is 2024-01-01).
    seed("0001", "05", {"2024-03-04"});
    EXPECT_EQ(deadlines("T", "_05_", "2024-01-01", "2031-12-31"),
              json::parse(R"([["0001", "05", "2024-03-04", 1, "2024-03-01", "S"],
                              ["0002", "05", "2031-03-07", 1, "2031-03-06", "S"],
                              ["0002", "05", "2031-03-10", 1, "2031-03-07", "N"]])"));

    // Around today, on 0004 (no holidays): the first working day from today is in time, the
    // one before it is not.
    const auto working = [](Date d) { return d.weekday() != 1 && d.weekday() != 7; };
    Date first = Date::today();
    while (!working(first))
        first = first.addDays(1);
    Date before = first.addDays(-1);
    while (!working(before))
        before = before.addDays(-1);
    Date after = first.addDays(1);
    while (!working(after))
        after = after.addDays(1);
    exec("UPDATE FILIAL SET DTPROC = :D WHERE CDFILIAL = '0004'",
         Params().set("D", before.addDays(-10)));
    seed("0004", "05", {first.iso(), after.iso()});
    EXPECT_EQ(deadlines("_0004_", "_05_", first.iso(), after.iso()),
              json({json({"0004", "05", first.iso(), 1, before.iso(), "S"}),
                    json({"0004", "05", after.iso(), 1, first.iso(), "N"})}));
}

TEST_P(OrderDeadlines, OnlyTheOperatorsBranchesAndSoundArguments)
{
    setLead("05", 1);
    seed("0001", "05", {"2031-03-10"});
    seed("0004", "05", {"2031-03-10"});
    EXPECT_EQ(deadlines("T", "T", "2031-03-01", "2031-03-31", "OPER2").size(), 2u);
    restrictBranches();
    // OPER2 may use 0001 and 0002 only: 0004 is left out, whether asked by name or not.
    for (const char* list : {"T", "_0001_0004_", "_0004_"}) {
        SCOPED_TRACE(list);
        const json rows = deadlines(list, "T", "2031-03-01", "2031-03-31", "OPER2");
        for (const json& r : rows)
            EXPECT_EQ(r[0], "0001");
        EXPECT_EQ(rows.size(), std::string(list) == "_0004_" ? 0u : 1u);
    }
    refused("GetPrazCaleComp", {"T", "T", "2031-03-31", "2031-03-01"}, "posterior");
    for (const json& args : {json({"0001", "T", "2031-03-01", "2031-03-31"}),
                             json({"_0'; --_", "T", "2031-03-01", "2031-03-31"}),
                             json({"T", "T", "2021-01-01", "2031-12-31"}),
                             json({"T", "T", "2031-02-30", "2031-03-31"})}) {
        SCOPED_TRACE(args.dump());
        EXPECT_THROW(call("GetPrazCaleComp", args), BadRequest);
    }
}

CMPSERVER_RULES_SUITE(OrderDeadlines);

} // namespace

} // namespace cmpserver::testing
