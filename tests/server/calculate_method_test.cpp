/*
 * Drives CalculaEntregas against the fixture's database and reads back the delivery days it leaves
 * in CALECOMP. A test usually seeds days already there, makes the call, and compares dates,
 * next-delivery dates, origins and rule days with literals or with an independent calendar. The
 * largest test instead runs a row-by-row reference on a twin branch and demands the same rows from
 * both. The database is the shared state, so the order of seeding, calling and reading matters,
 * and the test with many cases clears its tables between them.
 */
#include "tests/server/rules_fixture.h"

#include "platform/db/connection.h"
#include "server/rules/calculation.h"
#include "server/rules/calendar_store.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;
using hostfw::Date;
using hostfw::db::Params;

class CalculateMethod : public RulesTest {};

// Weekday by the standard library's calendar, not ours.
unsigned weekdayOf(int y, int m, int d)
{
    using namespace std::chrono;
    const year_month_day ymd{year(y), month(static_cast<unsigned>(m)),
                             day(static_cast<unsigned>(d))};
    // Monday is 1 in this encoding, whereas the delivery rules number it 2, counting from Sunday
    // as 1. The two scales must not be mixed when an expectation is built.
    return weekday(sys_days(ymd)).c_encoding(); // 0 Sunday
}

// Builds the six arguments in the order CalculaEntregas takes them: branch, periodicity, start,
// processing date, number of months, day type. The start is 1 January and the length 12 months,
// which is also what a recurring periodicity needs in order to be accepted.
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
    // Rule day 31 is cut to the length of the month, so 2024 expects 29 February and 30 April, and
    // no month is skipped.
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
    // A row holds the date, the day before the next delivery, the origin and, when a holiday moved
    // the day, its rule day. The delivery due on the 8th skips the 8th and 9th and lands on the
    // 10th, so the row of the 1st runs until the 9th. The last row has no later delivery and its
    // second column stays empty.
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
    // Neither the exported days nor the calculated one below falls on a Friday, the weekday of
    // periodicity 05, so a recalculation has to remove them without putting anything in their
    // place.
    seed("0001", "05", {"2024-02-13", "2024-02-20"}, "E");
    seed("0001", "05", {"2024-02-14"}, "C");
    ok("CalculaEntregas", {"0001", "05", "2024-02-01", "2024-01-01", 1, "S"});
    // The Fridays of February are the 2nd, 9th, 16th and 23rd. The 9th is both calculated and
    // manual, and the manual row keeps its place and its origin M. The 6th stays between them,
    // which makes the row of the 2nd end on the 5th.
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
    // Writing begins at the latest of the start, the processing date in the call and the branch's
    // own date, here 15 March. That leaves the Fridays 15, 22 and 29.
    ok("CalculaEntregas", {"0002", "05", "2024-03-01", "2024-03-01", 1, "S"});
    EXPECT_EQ(days("0002", "05"),
              (std::vector<std::string>{"2024-03-06", "2024-03-13", "2024-03-15", "2024-03-22",
                                        "2024-03-29"}));
    // With 25 March in the call the writable part shrinks to the 25th onwards. The 15th and 22nd
    // are now before it and stay as the first call wrote them.
    ok("CalculaEntregas", {"0002", "05", "2024-03-01", "2024-03-25", 1, "S"});
    EXPECT_EQ(days("0002", "05"),
              (std::vector<std::string>{"2024-03-06", "2024-03-13", "2024-03-15", "2024-03-22",
                                        "2024-03-29"}));
    // A window of February ends before the branch's 15 March, so no day in it could be written and
    // the call is refused.
    refused("CalculaEntregas", {"0002", "05", "2024-02-01", "2024-01-01", 1, "S"},
            "processamento");
}

TEST_P(CalculateMethod, NextDeliveryIsMendedAcrossTheWindow)
{
    // One manual day lies before the February window and one after it. They are the neighbours
    // whose dates decide the links at both edges.
    seed("0001", "05", {"2024-01-26"}, "M");
    seed("0001", "05", {"2024-03-01"}, "M");
    ok("CalculaEntregas", {"0001", "05", "2024-02-01", "2024-01-01", 1, "S"});
    const auto r = rows("0001", "05");
    // The two manual days and the Fridays 2, 9, 16 and 23 February make six rows. Stopping here on
    // another count keeps r[4] below within bounds.
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r.front().next, "2024-02-01"); // the day before 2 February
    EXPECT_EQ(r[4].date, "2024-02-23");
    // 23 February is the last calculated day, and its next delivery is the manual 1 March outside
    // the window, so it runs to the 29th.
    EXPECT_EQ(r[4].next, "2024-02-29");
    EXPECT_EQ(r.back().next, "");
}

// A branch code shorter than the column is written over and mended as a full one is: the same
// calls on 0001 and on AB leave the same days.
TEST_P(CalculateMethod, AShortBranchCodeIsRecalculatedAsAFullOne)
{
    exec("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, IDCNTRRESC, DTPROC)"
         " VALUES ('AB', 'Curta', 'N', '2024-01-01')");
    for (const char* b : {"0001", "AB"}) {
        // The first call fills February, the updates then spoil what it wrote, and the second call
        // has to restore it. Without the first call there would be no rows inside the window to
        // write over.
        seed(b, "05", {"2024-01-26", "2024-03-01"}, "M");
        ok("CalculaEntregas", {b, "05", "2024-02-01", "2024-01-01", 1, "S"});
        // Every day differs from the calculation, in its next delivery or its origin.
        exec("UPDATE CALECOMP SET DTANTPROXENT = NULL WHERE CDFILIAL = :B",
             Params().set("B", b));
        // The 9th becomes an exported day from branch 0003, so the second call must turn its
        // origin back to C as well as restore the links.
        exec("UPDATE CALECOMP SET IDORIGEM = 'E', CDFILIORIG = '0003'"
             " WHERE CDFILIAL = :B AND DTENTREGA = '2024-02-09'",
             Params().set("B", b));
        ok("CalculaEntregas", {b, "05", "2024-02-01", "2024-01-01", 1, "S"});
    }
    // The rows of 0001 are checked against known values first; otherwise two branches that were
    // wrong in the same way would still compare equal.
    const auto full = rows("0001", "05");
    ASSERT_EQ(full.size(), 6u);
    EXPECT_EQ(full.front().next, "2024-02-01");
    EXPECT_EQ(full[4].next, "2024-02-29");
    EXPECT_EQ(full[2].origin, "C");
    EXPECT_EQ(rows("AB", "05"), full);
}

TEST_P(CalculateMethod, RecurringOnlyForAWholeYear)
{
    // This call fails on both counts, starting in February and covering one month. The next one
    // starts on 1 January but stops after six months, so the start alone is not enough.
    refused("CalculaEntregas", {"0001", "03", "2024-02-01", "2024-01-01", 1, "R"}, "ano inteiro");
    refused("CalculaEntregas", {"0001", "03", "2024-01-01", "2024-01-01", 6, "R"}, "ano inteiro");
    EXPECT_TRUE(days("0001", "03").empty());
    ok("CalculaEntregas", yearCall("0001", "03", 2024, "R"));
    const auto d = days("0001", "03");
    // 3 January plus 25 steps of 14 days is 18 December. One more step gives 1 January 2025,
    // outside the year.
    ASSERT_EQ(d.size(), 26u); // Wednesdays from 3 January, every second one
    EXPECT_EQ(d.front(), "2024-01-03");
    EXPECT_EQ(d[1], "2024-01-17");
    EXPECT_EQ(d.back(), "2024-12-18");
}

TEST_P(CalculateMethod, PeriodicityWithoutDeliveryDaysIsRefused)
{
    // Periodicity 04 is a registered one, so this refusal differs from that of an unknown
    // periodicity: the record is found but has no delivery rule.
    refused("CalculaEntregas", yearCall("0001", "04", 2024, "S"),
            "Não há dia de entrega cadastrado para esta periodicidade.");
}

TEST_P(CalculateMethod, RefusalsChangeNothing)
{
    // The stored day gives the snapshot something to lose: a call that deleted the window before
    // noticing the bad argument would differ from before.
    seed("0001", "05", {"2024-02-06"});
    const auto before = snapshot();
    struct Case {
        const char* name;
        json args;
        const char* message;
    };
    // The rows cover a branch that may not be calculated, codes with no record, a length of zero,
    // and a window that runs out of the calendar: 12 months from 9999-06-01 would end in the year
    // 10000.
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

// How CalculaEntregas wrote its rows one by one, kept as the reference of the set-based one:
// the window's calculated and exported days deleted, each calculated day inserted unless a
// kept day holds its place, then DTANTPROXENT of the whole series recomputed.
void rowByRowCalculation(hostfw::db::Connection& db, const std::string& branch,
                         const std::string& peri, hostfw::Date start, hostfw::Date processing,
                         int months)
{
    using namespace cmpserver::Internal;
    // The periodicity must exist and carry a known day type. A missing row makes at(0) throw, and
    // the optional from dayTypeFromCode is dereferenced without a check.
    const auto p = db.select("SELECT IDTIPODIA, IDDIANUTIL FROM PERIENTR WHERE CDPERIENTR = :P",
                             Params().set("P", peri));
    const auto type = *dayTypeFromCode(p.rows.at(0).at(0).toText().at(0));
    std::vector<DeliveryRule> rules;
    for (const auto& r : db.select("SELECT NRDIAENTR, NRINTERVALO FROM DIASENTR"
                                   " WHERE CDPERIENTR = :P",
                                   Params().set("P", peri))
                             .rows)
        rules.push_back({static_cast<int>(r.at(0).toInteger()),
                         static_cast<int>(r.at(1).toInteger())});
    // The window includes its last day: one month from 2024-01-01 ends on 2024-01-31.
    const hostfw::Date last = start.addMonths(months).addDays(-1);
    const hostfw::Date branchProc = db.select("SELECT DTPROC FROM FILIAL WHERE CDFILIAL = :B",
                                              Params().set("B", branch))
                                        .rows.at(0)
                                        .at(0)
                                        .toDate();
    // Days before this date are neither deleted nor inserted, although the calculation further
    // down still begins at start.
    const hostfw::Date from = std::max({start, processing, branchProc});
    std::vector<hostfw::Date> holidays;
    // Without the holiday check the list stays empty, and calculateDeliveries then moves nothing.
    if (p.rows.at(0).at(1).toText() == "S") {
        for (const auto& r : db.select("SELECT DTFERICOMP FROM FERICOMP WHERE CDFILIAL = :B",
                                       Params().set("B", branch))
                                 .rows)
            holidays.push_back(r.at(0).toDate());
    }
    // Calculated from start and not from the later from, because a rule day before from can be
    // moved onto or past it. With from on 9 January and holidays on the 8th and 9th, the delivery
    // of the 8th lands on the 10th and still counts.
    const auto days = calculateDeliveries(type, rules, start, last, holidays);
    const Params window =
        Params().set("B", branch).set("P", peri).set("I", from).set("F", last);
    db.execute("DELETE FROM CALECOMP WHERE CDFILIAL = :B AND CDPERIENTR = :P"
               " AND DTENTREGA >= :I AND DTENTREGA <= :F AND IDORIGEM IN ('C', 'E')",
               window);
    // Read after the delete, so the set holds just the days that survived it, such as the manual
    // ones. Reading it earlier would let rows already deleted block their own replacement.
    std::set<hostfw::Date> kept;
    for (const auto& r : db.select("SELECT DTENTREGA FROM CALECOMP WHERE CDFILIAL = :B"
                                   " AND CDPERIENTR = :P AND DTENTREGA >= :I"
                                   " AND DTENTREGA <= :F",
                                   window)
                             .rows)
        kept.insert(r.at(0).toDate());
    for (const CalculatedDay& d : days) {
        if (d.date >= from && kept.count(d.date) == 0)
            insertDay(db, branch, peri, d.date, originCalculated, changeStampNow("ADM"),
                      d.movedFrom);
    }
    // Runs over the whole series, since the last delivery before the window and the last one
    // inside it point at days that may have changed.
    recomputeNextDelivery(db, branch, peri);
}

// A twin's rows whole: the four screen columns, the origin branch, the operator of the last
// change and whether its time is this test's ('agora'), the seeded one ('antes') or none.
std::map<std::string, std::string> wholeRows(hostfw::db::Connection& db, const std::string& branch,
                                             const std::string& peri, hostfw::DateTime since)
{
    // The result is keyed by ISO date, and each value joins the other columns with '|' in the
    // order of the SELECT. Replacing the change time by a word lets two branches compare equal
    // although they were written at slightly different moments.
    Params params = Params().set("B", branch).set("P", peri);
    params.add("T", hostfw::FieldType::DateTime).setAsDateTime(since);
    const auto p = db.select("SELECT DTENTREGA, DTANTPROXENT, IDORIGEM, DTORIGEM, CDFILIORIG,"
                             " CDOPERULTALT, CASE WHEN DTULTALT IS NULL THEN '-'"
                             " WHEN DTULTALT >= :T THEN 'agora' ELSE 'antes' END"
                             " FROM CALECOMP WHERE CDFILIAL = :B AND CDPERIENTR = :P",
                             params);
    // Null dates become empty text, so a delivery without a successor and a day that was not moved
    // can be compared as strings.
    const auto date = [](const hostfw::Variant& v) {
        return v.isEmpty() ? std::string() : v.toDate().iso();
    };
    std::map<std::string, std::string> out;
    for (const auto& r : p.rows)
        out[date(r[0])] = date(r[1]) + "|" + r[2].toText() + "|" + date(r[3]) + "|"
                          + (r[4].isEmpty() ? "" : r[4].toText()) + "|"
                          + (r[5].isEmpty() ? "" : r[5].toText()) + "|" + r[6].toText();
    return out;
}

// The set-based calculation writes the rows the row-by-row one wrote, with DTANTPROXENT right
// over the whole series. Each case runs on two branches alike in processing date, holidays and
// days already there: the method on one, the reference on the other. The days it writes over
// carry every column the reference's inserts set; those it leaves as they were keep their
// last change.
TEST_P(CalculateMethod, SetBasedRowsAreThoseOfTheRowByRowCalculation)
{
    exec("INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDDIANUTIL, IDTIPODIA)"
         " VALUES ('06', 'Sem dia válido', 'S', 'S')");
    // Weekday 9 does not exist, so 06 has a rule but yields no day. Unlike 04, which has no rule
    // at all, it gets past the refusal and the window is simply emptied of calculated and exported
    // days.
    exec("INSERT INTO DIASENTR (CDPERIENTR, NRDIAENTR, NRINTERVALO) VALUES ('06', 9, 1)");
    // A case describes one starting calendar and one call. An empty ruleDay means the stored day
    // was not moved, and before may hold days outside the window, which the call must leave in
    // place apart from their links.
    struct Case {
        const char* name;
        const char* peri;
        const char* start;
        int months;
        const char* processing;   // the screen's argument
        const char* branchProc;   // the branch's own
        std::vector<std::string> holidays;
        struct Stored {
            std::string day;
            std::string origin;
            std::string ruleDay = {};
        };
        std::vector<Stored> before;
        bool nextCleared = false; // the days there with DTANTPROXENT null
    };
    // In the first case the Mondays are 1, 8, 15, 22 and 29 January. The 8th moves to the 10th,
    // and the 29th would move to 1 February and is dropped. The calculated 3 January goes, the
    // manual 17th stays, and the manual 22nd holds the place of the calculated one. 25 December
    // and 5 February lie outside and remain, which leaves seven rows.
    const std::vector<Case> cases{
        {"weekly, consecutive holidays and one at the window's end", "01", "2024-01-01", 1,
         "2024-01-01", "2024-01-01",
         {"2024-01-08", "2024-01-09", "2024-01-29", "2024-01-30", "2024-01-31"},
         {{"2023-12-25", "C"}, {"2024-01-03", "C"}, {"2024-01-17", "M"}, {"2024-01-22", "M"},
          {"2024-02-05", "M"}}},
        {"monthly from mid-year, a kept day on a calculated one", "02", "2024-07-01", 6,
         "2024-01-01", "2024-01-01", {"2024-07-31", "2024-08-01"},
         {{"2024-06-30", "C"}, {"2024-08-31", "M"}, {"2024-09-15", "M"}, {"2024-10-31", "E"},
          {"2025-01-31", "C"}}},
        {"recurring year, the screen's processing date later than the start", "03",
         "2024-01-01", 12, "2024-05-20", "2024-01-01", {"2024-05-29"},
         {{"2024-02-07", "C"}, {"2024-05-01", "C"}, {"2024-06-06", "M"}, {"2024-06-12", "E"}}},
        {"weekly without the holiday check, the branch's processing date later", "05",
         "2024-06-15", 3, "2024-06-15", "2024-07-03", {"2024-07-05"},
         {{"2024-06-21", "C"}, {"2024-07-12", "C"}, {"2024-08-14", "M"}}},
        {"recalculation over its own days: some stay, some change, some go", "01",
         "2024-02-01", 1, "2024-02-01", "2024-01-01", {"2024-02-19"},
         {{"2024-02-05", "C"}, {"2024-02-12", "C"}, {"2024-02-14", "M"}, {"2024-02-19", "C"},
          {"2024-02-26", "E"}, {"2024-03-04", "C"}}},
        {"empty window: the rule gives no day", "06", "2024-03-01", 1, "2024-03-01",
         "2024-01-01", {},
         {{"2024-02-26", "M"}, {"2024-03-04", "C"}, {"2024-03-11", "M"}, {"2024-04-01", "E"}}},
        // January 2024 of 01 with the 8th and 9th holidays: 1, 10 (for the 8th), 15, 22, 29.
        {"the calculation's own dates with every DTANTPROXENT cleared", "01", "2024-01-01", 1,
         "2024-01-01", "2024-01-01", {"2024-01-08", "2024-01-09"},
         {{"2024-01-01", "C"}, {"2024-01-10", "C", "2024-01-08"}, {"2024-01-15", "C"},
          {"2024-01-22", "C"}, {"2024-01-29", "C"}, {"2024-02-05", "C"}},
         true},
        {"exported days on calculated dates become calculated, rule days put right", "01",
         "2024-01-01", 1, "2024-01-01", "2024-01-01", {"2024-01-08", "2024-01-09"},
         {{"2024-01-01", "E"}, {"2024-01-10", "C"}, {"2024-01-15", "C", "2024-01-14"},
          {"2024-01-22", "E", "2024-01-22"}, {"2024-01-29", "C"}}},
        {"kept, moved, gone and new dates together", "01", "2024-01-01", 1, "2024-01-01",
         "2024-01-01", {"2024-01-08", "2024-01-09"},
         {{"2023-12-25", "C"}, {"2024-01-01", "E"}, {"2024-01-08", "C"}, {"2024-01-15", "C"},
          {"2024-01-17", "M"}, {"2024-01-22", "C", "2024-01-21"}, {"2024-01-31", "C"},
          {"2024-02-05", "E"}}},
    };
    // An old change time on the stored rows makes a row that the call left alone distinguishable
    // from one it wrote.
    const hostfw::DateTime seeded(*Date::parseIso("2000-01-01"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the same two branch codes, so whatever the previous case stored has to
        // go before the branches are created again.
        exec("DELETE FROM CALECOMP");
        exec("DELETE FROM FERICOMP WHERE CDFILIAL IN ('0X01', '0X02')");
        exec("DELETE FROM FILIAL WHERE CDFILIAL IN ('0X01', '0X02')");
        for (const char* b : {"0X01", "0X02"}) {
            exec("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, IDCNTRRESC, DTPROC)"
                 " VALUES (:B, 'Gêmea', 'N', :D)",
                 Params().set("B", b).set("D", *Date::parseIso(c.branchProc)));
            for (const std::string& h : c.holidays)
                exec("INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP) VALUES (:B, :D)",
                     Params().set("B", b).set("D", *Date::parseIso(h)));
            for (const auto& d : c.before) {
                seed(b, c.peri, {d.day}, d.origin);
                if (!d.ruleDay.empty())
                    exec("UPDATE CALECOMP SET DTORIGEM = :R WHERE CDFILIAL = :B"
                         " AND CDPERIENTR = :P AND DTENTREGA = :D",
                         Params().set("R", *Date::parseIso(d.ruleDay)).set("B", b)
                             .set("P", c.peri).set("D", *Date::parseIso(d.day)));
            }
            // A calendar as the server leaves it: every DTANTPROXENT right.
            Internal::recomputeNextDelivery(*m_conn, b, c.peri);
            // Must follow the recompute above, which would otherwise fill the cleared links in
            // again.
            if (c.nextCleared)
                exec("UPDATE CALECOMP SET DTANTPROXENT = NULL WHERE CDFILIAL = :B",
                     Params().set("B", b));
            // Gives the stored rows of both twins the same earlier operator and time. Exported
            // days also get an origin branch, so a day that turns from exported to calculated
            // shows whether that column was dealt with too.
            Params stamp = Params().set("B", b);
            stamp.add("T", hostfw::FieldType::DateTime).setAsDateTime(seeded);
            exec("UPDATE CALECOMP SET CDOPERULTALT = 'ANTIGO', DTULTALT = :T,"
                 " CDFILIORIG = CASE WHEN IDORIGEM = 'E' THEN '0004' END WHERE CDFILIAL = :B",
                 stamp);
        }
        // Taken after the seeding and before either calculation, from the same function that
        // stamps the reference's inserts, so rows written from here on count as 'agora'.
        const hostfw::DateTime since = Internal::changeStampNow("ADM").at;
        const auto stored = wholeRows(*m_conn, "0X01", c.peri, since);
        // The day type sent is S even for the monthly and recurring periodicities, while the
        // reference reads IDTIPODIA. The rows can agree only if the method also goes by the stored
        // type.
        ok("CalculaEntregas", {"0X01", c.peri, c.start, c.processing, c.months, "S"});
        {
            // The reference changes rows in several statements, which are committed together
            // before its result is read.
            hostfw::db::Transaction tx(*m_conn);
            rowByRowCalculation(*m_conn, "0X02", c.peri, *Date::parseIso(c.start),
                                *Date::parseIso(c.processing), c.months);
            tx.commit();
        }
        const auto written = rows("0X01", c.peri);
        EXPECT_EQ(written, rows("0X02", c.peri));
        // A day whose screen columns did not change keeps its whole row; any other is as the
        // reference wrote it.
        const auto screen = [](const std::string& row) {
            std::size_t end = 0;
            for (int i = 0; i < 3; ++i)
                end = row.find('|', end + 1);
            return row.substr(0, end);
        };
        auto expected = wholeRows(*m_conn, "0X02", c.peri, since);
        // The reference deletes and reinserts, so it stamps even days that come out as they were.
        // For such days the row read before the call is expected instead, with its old operator
        // and time.
        for (auto& [day, row] : expected) {
            const auto was = stored.find(day);
            if (was != stored.end() && screen(was->second) == screen(row))
                row = was->second;
        }
        EXPECT_EQ(wholeRows(*m_conn, "0X01", c.peri, since), expected);
        // DTANTPROXENT as a full recompute gives it.
        for (std::size_t i = 0; i < written.size(); ++i) {
            // Derived from the dates alone. The reference gets its links from
            // recomputeNextDelivery, so the comparison of the twins would not reveal an error that
            // both sides share.
            const std::string next = i + 1 < written.size()
                ? Date::parseIso(written[i + 1].date)->addDays(-1).iso()
                : "";
            EXPECT_EQ(written[i].next, next) << written[i].date;
        }
    }
}

} // namespace

CMPSERVER_RULES_SUITE(CalculateMethod);

} // namespace cmpserver::testing
