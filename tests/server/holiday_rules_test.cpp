/*
 * Runs the calculation and the export of a delivery calendar against holiday lists and checks
 * where each delivery lands. A case sets its inputs in the database (the periodicity's rule, the
 * branch's holidays and, for the export, the destination's processing date), makes the server call
 * and compares the stored rows with a series built from the expected days. The cases of a test
 * share one database, so each clears or overwrites what the case before left, and the inputs must
 * be in place before the call.
 */
#include "tests/server/rules_fixture.h"

#include "platform/core/date.h"

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;
using hostfw::Date;

// A delivery and the day its rule gave ("" when it did not move).
struct Placed {
    // ISO text. In an expected series it must be a real date, because series() parses it and uses
    // the result at once.
    std::string date;
    // For a moved delivery, the holiday it was moved from: a delivery due on 2024-01-08 and placed
    // on 2024-01-10 keeps 2024-01-08 here.
    std::string ruleDay;
};

class HolidayRules : public RulesTest {
protected:
    // The rows a whole series must hold: each day's DTANTPROXENT is the day before the next.
    static std::vector<Day> series(const std::vector<Placed>& placed, const std::string& origin)
    {
        // One row per expected day, in the order given. Neighbours are chained by position, so the
        // list must be in ascending order; an empty list gives no rows.
        std::vector<Day> out;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            // Counted from where the next delivery was placed, not from the day its rule gave:
            // 2024-01-01 followed by a delivery moved from the 8th to the 10th gets 2024-01-09.
            // The last row has no successor and keeps an empty text.
            const std::string next =
                i + 1 < placed.size() ? Date::parseIso(placed[i + 1].date)->addDays(-1).iso()
                                      : "";
            out.push_back({placed[i].date, next, origin, placed[i].ruleDay});
        }
        return out;
    }

    // The rule is stored on the periodicity, not on a branch, so it holds for whichever branch
    // uses that periodicity. This is an UPDATE: a periodicity without a row is left without one.
    void setRule(const std::string& peri, const std::string& rule)
    {
        exec("UPDATE PERIENTR SET IDREGRAFERI = :R WHERE CDPERIENTR = :P",
             hostfw::db::Params().set("R", rule).set("P", peri));
    }

    void setHolidays(const std::string& branch, const std::vector<std::string>& days)
    {
        // Replaces the branch's whole list, so holidays of an earlier case cannot move days in
        // this one. An empty list leaves the branch with none; other branches keep theirs.
        exec("DELETE FROM FERICOMP WHERE CDFILIAL = :B", hostfw::db::Params().set("B", branch));
        for (const std::string& d : days)
            exec("INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP) VALUES (:B, :D)",
                 hostfw::db::Params().set("B", branch).set("D", *Date::parseIso(d)));
    }
};

// One row of the case tables below. The calculation tests pass the processing date as an argument,
// while the export test writes it to the destination's FILIAL row.
struct RuleCase {
    const char* name;
    std::string rule; // IDREGRAFERI
    std::vector<std::string> holidays;
    std::string processing; // the processing date given (calculation) or of the destination
    // The complete result in date order. A dropped delivery is simply absent, and an extra row
    // fails the comparison as much as a missing one.
    std::vector<Placed> expected;
};

// 0004 (no holidays of its own, processing date 2024-01-01) calculates January 2024 for 01,
// Mondays 1, 8, 15, 22 and 29, with the holidays of each case.
TEST_P(HolidayRules, CalculationPlacesHolidaysByThePeriodicitysRule)
{
    // A moved day may fall on a weekend but must stay inside January and not precede the
    // processing date. Under "C", a holiday on the 8th alone leaves the 7th and the 9th both one
    // day away, and the tie goes to the 9th. With the 8th and 9th as holidays, the 7th is one day
    // away and the 10th two, so the 7th wins; with processing date 2024-01-08 the 7th is out of
    // reach and the 10th is taken.
    const std::vector<RuleCase> cases{
        {"next: past consecutive holidays", "P", {"2024-01-08", "2024-01-09"}, "2024-01-01",
         {{"2024-01-01", ""}, {"2024-01-10", "2024-01-08"}, {"2024-01-15", ""},
          {"2024-01-22", ""}, {"2024-01-29", ""}}},
        {"next: nothing past the window's last day", "P",
         {"2024-01-29", "2024-01-30", "2024-01-31"}, "2024-01-01",
         {{"2024-01-01", ""}, {"2024-01-08", ""}, {"2024-01-15", ""}, {"2024-01-22", ""}}},
        {"previous: before consecutive holidays", "A", {"2024-01-07", "2024-01-08"},
         "2024-01-01",
         {{"2024-01-01", ""}, {"2024-01-06", "2024-01-08"}, {"2024-01-15", ""},
          {"2024-01-22", ""}, {"2024-01-29", ""}}},
        {"previous: landing on a delivery is dropped", "A",
         {"2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05", "2024-01-06", "2024-01-07",
          "2024-01-08"},
         "2024-01-01", {{"2024-01-01", ""}, {"2024-01-15", ""}, {"2024-01-22", ""},
                        {"2024-01-29", ""}}},
        {"previous: nothing before the window's first day", "A", {"2024-01-01"}, "2024-01-01",
         {{"2024-01-08", ""}, {"2024-01-15", ""}, {"2024-01-22", ""}, {"2024-01-29", ""}}},
        {"previous: onto the processing date", "A", {"2024-01-07", "2024-01-08"},
         "2024-01-06",
         {{"2024-01-06", "2024-01-08"}, {"2024-01-15", ""}, {"2024-01-22", ""},
          {"2024-01-29", ""}}},
        {"previous: nothing before the processing date", "A",
         {"2024-01-06", "2024-01-07", "2024-01-08"}, "2024-01-06",
         {{"2024-01-15", ""}, {"2024-01-22", ""}, {"2024-01-29", ""}}},
        {"drop: consecutive holidays give nothing", "D", {"2024-01-08", "2024-01-09"},
         "2024-01-01",
         {{"2024-01-01", ""}, {"2024-01-15", ""}, {"2024-01-22", ""}, {"2024-01-29", ""}}},
        {"drop: on the window's last day", "D", {"2024-01-29"}, "2024-01-01",
         {{"2024-01-01", ""}, {"2024-01-08", ""}, {"2024-01-15", ""}, {"2024-01-22", ""}}},
        {"closest: a Monday after a weekend is a tie, the Tuesday", "C", {"2024-01-08"},
         "2024-01-01",
         {{"2024-01-01", ""}, {"2024-01-09", "2024-01-08"}, {"2024-01-15", ""},
          {"2024-01-22", ""}, {"2024-01-29", ""}}},
        {"closest: a weekend of holidays before, the Tuesday is nearer", "C",
         {"2024-01-06", "2024-01-07", "2024-01-08"}, "2024-01-01",
         {{"2024-01-01", ""}, {"2024-01-09", "2024-01-08"}, {"2024-01-15", ""},
          {"2024-01-22", ""}, {"2024-01-29", ""}}},
        {"closest: two consecutive holidays, the Sunday is nearer", "C",
         {"2024-01-08", "2024-01-09"}, "2024-01-01",
         {{"2024-01-01", ""}, {"2024-01-07", "2024-01-08"}, {"2024-01-15", ""},
          {"2024-01-22", ""}, {"2024-01-29", ""}}},
        {"closest: nothing before the window's first day", "C", {"2024-01-01", "2024-01-02"},
         "2024-01-01",
         {{"2024-01-03", "2024-01-01"}, {"2024-01-08", ""}, {"2024-01-15", ""},
          {"2024-01-22", ""}, {"2024-01-29", ""}}},
        {"closest: onto the processing date", "C", {"2024-01-08", "2024-01-09"}, "2024-01-07",
         {{"2024-01-07", "2024-01-08"}, {"2024-01-15", ""}, {"2024-01-22", ""},
          {"2024-01-29", ""}}},
        {"closest: nothing before the processing date", "C", {"2024-01-08", "2024-01-09"},
         "2024-01-08",
         {{"2024-01-10", "2024-01-08"}, {"2024-01-15", ""}, {"2024-01-22", ""},
          {"2024-01-29", ""}}},
        {"closest: nothing past the window's last day", "C",
         {"2024-01-26", "2024-01-27", "2024-01-28", "2024-01-29", "2024-01-30", "2024-01-31"},
         "2024-01-01",
         {{"2024-01-01", ""}, {"2024-01-08", ""}, {"2024-01-15", ""}, {"2024-01-22", ""},
          {"2024-01-25", "2024-01-29"}}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from an empty calendar, so a row left by the previous case can neither satisfy
        // nor spoil this one.
        exec("DELETE FROM CALECOMP");
        setRule("01", c.rule);
        setHolidays("0004", c.holidays);
        ok("CalculaEntregas", {"0004", "01", "2024-01-01", c.processing, 1, "S"});
        // Compares days, chaining, origin and rule day together. A moved delivery therefore also
        // checks the row before it, whose DTANTPROXENT shifts with it.
        EXPECT_EQ(rows("0004", "01"), series(c.expected, "C"));
    }
}

// Mid-week under the closest-day rule: 01 also delivers on Wednesdays (3, 10, 17, 24 and 31
// of January 2024 besides the Mondays), and the holidays fall around the 10th.
TEST_P(HolidayRules, ClosestDayRuleMidWeek)
{
    // Holidays on days without a delivery add no row; they only block a landing place. With the
    // 10th and 11th closed, the 9th is one day away and the 12th two, so the 9th wins. With the
    // 9th and 10th closed, the 11th is one day away and the 8th two. For the 31st, 1 February
    // would tie with the 30th but lies outside the window, so the 30th is taken.
    const std::vector<RuleCase> cases{
        {"a lone Wednesday: a tie, the Thursday", "C", {"2024-01-10"}, "2024-01-01",
         {{"2024-01-01", ""}, {"2024-01-03", ""}, {"2024-01-08", ""}, {"2024-01-11", "2024-01-10"},
          {"2024-01-15", ""}, {"2024-01-17", ""}, {"2024-01-22", ""}, {"2024-01-24", ""},
          {"2024-01-29", ""}, {"2024-01-31", ""}}},
        {"Wednesday and Thursday: the Tuesday is nearer", "C", {"2024-01-10", "2024-01-11"},
         "2024-01-01",
         {{"2024-01-01", ""}, {"2024-01-03", ""}, {"2024-01-08", ""}, {"2024-01-09", "2024-01-10"},
          {"2024-01-15", ""}, {"2024-01-17", ""}, {"2024-01-22", ""}, {"2024-01-24", ""},
          {"2024-01-29", ""}, {"2024-01-31", ""}}},
        {"Tuesday and Wednesday: the Thursday is nearer", "C", {"2024-01-09", "2024-01-10"},
         "2024-01-01",
         {{"2024-01-01", ""}, {"2024-01-03", ""}, {"2024-01-08", ""}, {"2024-01-11", "2024-01-10"},
          {"2024-01-15", ""}, {"2024-01-17", ""}, {"2024-01-22", ""}, {"2024-01-24", ""},
          {"2024-01-29", ""}, {"2024-01-31", ""}}},
        {"the window's last day itself", "C", {"2024-01-31"}, "2024-01-01",
         {{"2024-01-01", ""}, {"2024-01-03", ""}, {"2024-01-08", ""}, {"2024-01-10", ""}, {"2024-01-15", ""},
          {"2024-01-17", ""}, {"2024-01-22", ""}, {"2024-01-24", ""}, {"2024-01-29", ""},
          {"2024-01-30", "2024-01-31"}}},
    };
    // Day number 4 is Wednesday, counting from Sunday as 1. Inserted once before the loop, because
    // no case clears this table.
    exec("INSERT INTO DIASENTR (CDPERIENTR, NRDIAENTR) VALUES ('01', 4)");
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM CALECOMP");
        setRule("01", c.rule);
        setHolidays("0004", c.holidays);
        ok("CalculaEntregas", {"0004", "01", "2024-01-01", c.processing, 1, "S"});
        EXPECT_EQ(rows("0004", "01"), series(c.expected, "C"));
    }
}

// A manual day stays where it is; a day moved back onto it is not doubled.
TEST_P(HolidayRules, DayMovedBackOntoAManualDayIsNotDoubled)
{
    // Under "A" the holiday on the 8th sends that Monday's delivery back to Sunday the 7th,
    // exactly where the manual day is seeded. The seed has to come before the calculation for the
    // two to meet.
    setRule("01", "A");
    setHolidays("0004", {"2024-01-08"});
    seed("0004", "01", {"2024-01-07"}, "M");
    ok("CalculaEntregas", {"0004", "01", "2024-01-01", "2024-01-01", 1, "S"});
    const auto got = rows("0004", "01");
    // The 1st, 7th, 15th, 22nd and 29th: a doubled 7th would make six. Asserted, not expected,
    // because the next lines index the result.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[1].date, "2024-01-07");
    // Had the moved delivery replaced the manual one, the origin would be "C" and the rule day
    // 2024-01-08.
    EXPECT_EQ(got[1].origin, "M");
    EXPECT_EQ(got[1].ruleDay, "");
}

// The origin 0001 has 01's Mondays of February 2024 (5, 12, 19, 26); the export to 0004 runs
// over February, from the destination's processing date of each case on.
TEST_P(HolidayRules, ExportPlacesTheDestinationsHolidaysByThePeriodicitysRule)
{
    // The window is 1 to 29 February. Under "P", closing the 26th to the 29th leaves no later day
    // inside it, so that delivery is dropped; under "A", closing the 1st to the 5th would lead
    // back into January, with the same result. Under "C", the 23rd to the 29th closed leaves only
    // the way back, to the 22nd. A processing date inside February also removes earlier origin
    // days: from the 10th on, the 5th is not exported.
    const std::vector<RuleCase> cases{
        {"next: past consecutive holidays", "P", {"2024-02-12", "2024-02-13"}, "2024-01-01",
         {{"2024-02-05", ""}, {"2024-02-14", "2024-02-12"}, {"2024-02-19", ""},
          {"2024-02-26", ""}}},
        {"next: nothing past the window's last day", "P", {"2024-02-26", "2024-02-27",
         "2024-02-28", "2024-02-29"}, "2024-01-01",
         {{"2024-02-05", ""}, {"2024-02-12", ""}, {"2024-02-19", ""}}},
        {"previous: before consecutive holidays", "A", {"2024-02-11", "2024-02-12"},
         "2024-01-01",
         {{"2024-02-05", ""}, {"2024-02-10", "2024-02-12"}, {"2024-02-19", ""},
          {"2024-02-26", ""}}},
        {"previous: landing on a delivery is dropped", "A",
         {"2024-02-06", "2024-02-07", "2024-02-08", "2024-02-09", "2024-02-10", "2024-02-11",
          "2024-02-12"},
         "2024-01-01", {{"2024-02-05", ""}, {"2024-02-19", ""}, {"2024-02-26", ""}}},
        {"previous: nothing before the window's first day", "A",
         {"2024-02-01", "2024-02-02", "2024-02-03", "2024-02-04", "2024-02-05"}, "2024-01-01",
         {{"2024-02-12", ""}, {"2024-02-19", ""}, {"2024-02-26", ""}}},
        {"previous: onto the destination's processing date", "A",
         {"2024-02-11", "2024-02-12"}, "2024-02-10",
         {{"2024-02-10", "2024-02-12"}, {"2024-02-19", ""}, {"2024-02-26", ""}}},
        {"previous: nothing before the destination's processing date", "A",
         {"2024-02-10", "2024-02-11", "2024-02-12"}, "2024-02-10",
         {{"2024-02-19", ""}, {"2024-02-26", ""}}},
        {"drop: consecutive holidays give nothing", "D", {"2024-02-12", "2024-02-13"},
         "2024-01-01", {{"2024-02-05", ""}, {"2024-02-19", ""}, {"2024-02-26", ""}}},
        {"drop: on the window's last day", "D", {"2024-02-26"}, "2024-01-01",
         {{"2024-02-05", ""}, {"2024-02-12", ""}, {"2024-02-19", ""}}},
        {"closest: one holiday is a tie, the later day", "C", {"2024-02-12"}, "2024-01-01",
         {{"2024-02-05", ""}, {"2024-02-13", "2024-02-12"}, {"2024-02-19", ""},
          {"2024-02-26", ""}}},
        {"closest: the previous day when nearer", "C", {"2024-02-12", "2024-02-13"},
         "2024-01-01",
         {{"2024-02-05", ""}, {"2024-02-11", "2024-02-12"}, {"2024-02-19", ""},
          {"2024-02-26", ""}}},
        {"closest: nothing before the destination's processing date", "C",
         {"2024-02-12", "2024-02-13"}, "2024-02-12",
         {{"2024-02-14", "2024-02-12"}, {"2024-02-19", ""}, {"2024-02-26", ""}}},
        {"closest: nothing past the window's last day", "C",
         {"2024-02-23", "2024-02-24", "2024-02-25", "2024-02-26", "2024-02-27", "2024-02-28",
          "2024-02-29"},
         "2024-01-01",
         {{"2024-02-05", ""}, {"2024-02-12", ""}, {"2024-02-19", ""},
          {"2024-02-22", "2024-02-26"}}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears origin and destination alike; the origin's four days are seeded again below.
        exec("DELETE FROM CALECOMP");
        exec("UPDATE FILIAL SET DTPROC = :D WHERE CDFILIAL = '0004'",
             hostfw::db::Params().set("D", *Date::parseIso(c.processing)));
        setRule("01", c.rule);
        setHolidays("0004", c.holidays);
        seed("0001", "01", {"2024-02-05", "2024-02-12", "2024-02-19", "2024-02-26"}, "C");
        // 2024-12-31 is not one of the seeded days, so the four deliveries remain.
        ok("DelCaleCompDia", {"0001", "01", "2024-12-31"}); // chains DTANTPROXENT
        const auto r = ok("SetExporta", {"0001", "_01_", "_0004_", " ", "2024-02-01",
                                         "2024-02-29", "", "ADM"});
        // The answer gives the destination and the number of rows it received, so dropped
        // deliveries are not counted: three, not four, when the 26th finds no place.
        EXPECT_EQ(r["data"]["rows"],
                  json::array({json{"0004", static_cast<long long>(c.expected.size())}}));
        EXPECT_EQ(rows("0004", "01"), series(c.expected, "E"));
        // The origin keeps its four Mondays even when the destination drops or moves some.
        EXPECT_EQ(rows("0001", "01").size(), 4u);
    }
}

// TEST_P only defines the tests; without an instantiation of the suite none of them would run.
CMPSERVER_RULES_SUITE(HolidayRules);

} // namespace

} // namespace cmpserver::testing
