/*
 * Runs the calendar export methods against a seeded database and compares what is left with
 * calendars written out by hand. GetCaleCompExp lists branches, GetVerifica counts the origin's
 * deliveries and SetExporta copies them to the destinations. A test seeds 0001 as origin and,
 * where needed, rows of the destinations, makes its calls, then reads the result back with days,
 * rows or snapshot. A snapshot used for comparison is taken after the seeding, since seeding
 * changes the calendar too. Many expected counts rest on the branches themselves: 0002 processes
 * from 15 March 2024 and 0003 is rescinded.
 */
#include "tests/server/rules_fixture.h"

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;

// Fills whichever of GetCaleCompExp's two arguments is not used: {£, "T"} asks for all branches,
// {"0002", £} for one.
const std::string pound = "\u00a3";

class ExportMethods : public RulesTest {
protected:
    // The origin 0001 has Fridays (05) and Mondays (01) in February and March 2024.
    void seedOrigin()
    {
        // 1 March lies outside the default window of exportArgs, so February holds three days of
        // 05 and two of 01: a full export copies five.
        seed("0001", "05", {"2024-02-02", "2024-02-09", "2024-02-16", "2024-03-01"});
        seed("0001", "01", {"2024-02-05", "2024-02-12"});
        // 31 December is not a seeded day, so these calls remove nothing and serve for the
        // chaining alone.
        ok("DelCaleCompDia", {"0001", "05", "2024-12-31"}); // chains DTANTPROXENT of 05
        ok("DelCaleCompDia", {"0001", "01", "2024-12-31"});
    }

    // A list of codes has an underscore before, between and after them, as in "_0002_0004_". The
    // tests pass destinations either as such a list with flag " ", or as an empty list with flag
    // "T" for all branches. The operator is fixed to ADM, so a call made as OPER2 that should
    // succeed has to spell out its arguments.
    json exportArgs(const std::string& peri, const std::string& dest, const std::string& flag,
                    const std::string& first = "2024-02-01",
                    const std::string& last = "2024-02-29", const std::string& group = "")
    {
        return {"0001", peri, dest, flag, first, last, group, "ADM"};
    }
};

TEST_P(ExportMethods, GetCaleCompExpListsBranchesWithACalendar)
{
    seed("0002", "05", {"2024-04-05"});
    seed("0001", "01", {"2024-02-05"});
    const auto all = ok("GetCaleCompExp", {pound, "T"});
    EXPECT_EQ(all["data"]["rows"],
              json::parse(R"([["0001","Matriz"],["0002","Filial Dois"]])"));
    EXPECT_EQ(all["data"]["fields"][1]["name"], "NMFILIAL");
    EXPECT_EQ(ok("GetCaleCompExp", {"0002", pound})["data"]["rows"].size(), 1u);
    // A known branch without a calendar gives an empty list, not a refusal.
    EXPECT_TRUE(ok("GetCaleCompExp", {"0004", pound})["data"]["rows"].empty());
    // Exactly one argument must be filled in: these give both, neither, and a branch where the
    // flag belongs.
    for (const json& args : {json{"0001", "T"}, json{pound, pound}, json{"0001", "0002"}}) {
        SCOPED_TRACE(args.dump());
        refused("GetCaleCompExp", args, "GetCaleCompExp");
    }
    restrictBranches();
    // Three branches now have a calendar, so the two rows below show that the list leaves out the
    // one OPER2 may not use. Asking for 0004 by its code is refused instead of answered with an
    // empty list.
    seed("0004", "05", {"2024-04-05"});
    EXPECT_EQ(ok("GetCaleCompExp", {pound, "T"}, "OPER2")["data"]["rows"].size(), 2u);
    refused("GetCaleCompExp", {"0004", pound}, "0004", "OPER2");
}

TEST_P(ExportMethods, GetVerificaCountsTheOriginsDeliveriesPerPeriodicity)
{
    seedOrigin();
    const auto all = ok("GetVerifica", {"0001", "T", "2024-02-01", "2024-02-29"});
    EXPECT_EQ(all["data"]["rows"], json::parse(R"([["0001","01",2],["0001","05",3]])"));
    EXPECT_EQ(all["data"]["fields"][2]["type"], "integer");
    // The one-digit code is padded to 05 before use, and the echoed arguments carry the padded
    // form. With the window running to the end of March, 1 March counts too: 3 + 1 = 4.
    const auto one = ok("GetVerifica", {"0001", "_5_", "2024-02-01", "2024-03-31"});
    EXPECT_EQ(one["data"]["rows"], json::parse(R"([["0001","05",4]])"));
    EXPECT_EQ(one["args"][1], "_05_");
    // 02 is a known periodicity without deliveries here, so the result is empty, while the unknown
    // 77 below refuses the whole list although 01 is valid.
    EXPECT_TRUE(ok("GetVerifica", {"0001", "_02_", "2024-02-01", "2024-02-29"})["data"]["rows"]
                    .empty());
    refused("GetVerifica", {"0001", "_01_77_", "2024-02-01", "2024-02-29"}, "77");
    refused("GetVerifica", {"0001", "T", "2024-03-01", "2024-02-01"}, "posterior");
}

TEST_P(ExportMethods, HostileOrMalformedListsChangeNothing)
{
    seedOrigin();
    const auto before = snapshot();
    // The lists fail in different ways: stray characters, no underscores, no code between them, no
    // closing underscore, or a code that is too long. Each is tried as periodicities and as
    // destinations, because SetExporta takes both.
    for (const char* list : {"_0001'; DROP TABLE CALECOMP;--_", "0001", "__", "_01", "_12345_",
                             "_0'1_"}) {
        SCOPED_TRACE(list);
        EXPECT_THROW(call("GetVerifica", {"0001", list, "2024-02-01", "2024-02-29"}),
                     BadRequest);
        EXPECT_THROW(call("SetExporta", exportArgs("T", list, " ")), BadRequest);
        EXPECT_THROW(call("SetExporta", exportArgs(list, "_0002_", " ")), BadRequest);
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM FILIAL"), 4);
}

TEST_P(ExportMethods, ExportToAllBranchesLeavesOutRescindedAndTheOrigin)
{
    seedOrigin();
    // 7 and 28 February are inside the window and must give way to the origin's days; 26 January
    // and 8 March are outside and must survive.
    seed("0004", "05", {"2024-01-26", "2024-02-07", "2024-02-28", "2024-03-08"}, "C");
    const auto r = ok("SetExporta", exportArgs("T", "", "T"));
    // 0002 processes from 15 March: nothing of February reaches it.
    EXPECT_EQ(r["data"]["rows"], json::parse(R"([["0002",0],["0004",5]])"));
    EXPECT_EQ(r["data"]["fields"][1]["name"], "QTDIAS");
    EXPECT_TRUE(days("0003", "05").empty());
    EXPECT_TRUE(days("0002", "05").empty());
    // The second field is the day before the next delivery, and is empty on the last one. Both
    // edges of the window are chained again: 26 January now runs to 1 February because 2 February
    // follows, and 16 February runs to 7 March because the old 8 March follows.
    const std::vector<Day> expected{{"2024-01-26", "2024-02-01", "C", ""},
                                    {"2024-02-02", "2024-02-08", "E", ""},
                                    {"2024-02-09", "2024-02-15", "E", ""},
                                    {"2024-02-16", "2024-03-07", "E", ""},
                                    {"2024-03-08", "", "C", ""}};
    EXPECT_EQ(rows("0004", "05"), expected);
    EXPECT_EQ(days("0004", "01"), (std::vector<std::string>{"2024-02-05", "2024-02-12"}));
    // The origin itself is as it was.
    EXPECT_EQ(days("0001", "05").size(), 4u);
}

TEST_P(ExportMethods, ExportStartsAtTheDestinationsProcessingDate)
{
    // The window opens on 1 March but for 0002 it takes effect on the 15th. The origin's 8 March
    // is therefore not copied and 0002's own 13 March stays, while its 20 March, though entered by
    // hand, is replaced.
    seed("0001", "05", {"2024-03-08", "2024-03-15", "2024-03-22"});
    seed("0002", "05", {"2024-03-01", "2024-03-13", "2024-03-20"}, "M");
    const auto r = ok("SetExporta", exportArgs("_05_", "_0002_", " ", "2024-03-01",
                                               "2024-03-31"));
    EXPECT_EQ(r["data"]["rows"], json::parse(R"([["0002",2]])"));
    // Before 15 March nothing moved; from it on the window is the origin's.
    EXPECT_EQ(days("0002", "05"),
              (std::vector<std::string>{"2024-03-01", "2024-03-13", "2024-03-15", "2024-03-22"}));
    // 13 March is before the processing date and keeps its place, yet its link has to change,
    // because the next delivery is now 15 March and no longer the 20th.
    EXPECT_EQ(rows("0002", "05")[1].next, "2024-03-14");
}

// 01 keeps deliveries off holidays (IDDIANUTIL 'S'), 05 does not. The destination 0004 has a
// day before the window and one after it, which the export must leave alone and chain to.
TEST_P(ExportMethods, DaysOnADestinationsHolidayMoveWhenThePeriodicityAsksForIt)
{
    struct Case {
        const char* name;
        std::string peri;
        std::vector<std::string> origin;
        std::vector<std::string> holidays; // of 0004
        std::string last;                  // the window's last day
        long long copied;
        std::vector<Day> expected; // 0004's window and its neighbours
    };
    const std::vector<std::string> mondays{"2024-02-05", "2024-02-12", "2024-02-19",
                                           "2024-02-26"};
    // A delivery on a holiday moves to the first later day that is not one, and the fourth field
    // keeps the origin's day. The count is of days written, so dropped ones are missing from it.
    // With 12 and 13 February both holidays, both days aim at the 14th: one row is written,
    // remembering the 12th, and three origin days give two. With 26 February as holiday and last
    // day of the window, the 27th is outside, so four give three.
    const std::vector<Case> cases{
        {"moved to the next day, remembering the origin's day", "01", mondays, {"2024-02-12"},
         "2024-02-29", 4,
         {{"2024-01-29", "2024-02-04", "C", ""},
          {"2024-02-05", "2024-02-12", "E", ""},
          {"2024-02-13", "2024-02-18", "E", "2024-02-12"},
          {"2024-02-19", "2024-02-25", "E", ""},
          {"2024-02-26", "2024-03-03", "E", ""},
          {"2024-03-04", "", "C", ""}}},
        {"consecutive holidays: past all of them", "01", mondays,
         {"2024-02-05", "2024-02-06", "2024-02-07"}, "2024-02-29", 4,
         {{"2024-01-29", "2024-02-07", "C", ""},
          {"2024-02-08", "2024-02-11", "E", "2024-02-05"},
          {"2024-02-12", "2024-02-18", "E", ""},
          {"2024-02-19", "2024-02-25", "E", ""},
          {"2024-02-26", "2024-03-03", "E", ""},
          {"2024-03-04", "", "C", ""}}},
        {"landing on another delivery: dropped", "01",
         {"2024-02-05", "2024-02-12", "2024-02-13", "2024-02-19"}, {"2024-02-12"},
         "2024-02-29", 3,
         {{"2024-01-29", "2024-02-04", "C", ""},
          {"2024-02-05", "2024-02-12", "E", ""},
          {"2024-02-13", "2024-02-18", "E", ""},
          {"2024-02-19", "2024-03-03", "E", ""},
          {"2024-03-04", "", "C", ""}}},
        {"two moved onto one free day: the earlier keeps it", "01",
         {"2024-02-12", "2024-02-13", "2024-02-19"}, {"2024-02-12", "2024-02-13"}, "2024-02-29",
         2,
         {{"2024-01-29", "2024-02-13", "C", ""},
          {"2024-02-14", "2024-02-18", "E", "2024-02-12"},
          {"2024-02-19", "2024-03-03", "E", ""},
          {"2024-03-04", "", "C", ""}}},
        {"holiday on the window's last day: dropped, nothing past the window", "01", mondays,
         {"2024-02-26"}, "2024-02-26", 3,
         {{"2024-01-29", "2024-02-04", "C", ""},
          {"2024-02-05", "2024-02-11", "E", ""},
          {"2024-02-12", "2024-02-18", "E", ""},
          {"2024-02-19", "2024-03-03", "E", ""},
          {"2024-03-04", "", "C", ""}}},
        {"periodicity without the holiday rule: copied onto the holiday", "05",
         {"2024-02-02", "2024-02-09", "2024-02-16"}, {"2024-02-09"}, "2024-02-29", 3,
         {{"2024-01-29", "2024-02-01", "C", ""},
          {"2024-02-02", "2024-02-08", "E", ""},
          {"2024-02-09", "2024-02-15", "E", ""},
          {"2024-02-16", "2024-03-03", "E", ""},
          {"2024-03-04", "", "C", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so the calendar and 0004's holidays are emptied first;
        // leftovers would change the next case's chain and counts.
        exec("DELETE FROM CALECOMP");
        exec("DELETE FROM FERICOMP WHERE CDFILIAL = '0004'");
        seed("0001", c.peri, c.origin, "C");
        // 12 February falls inside every case's window, so it must be replaced or removed; the
        // other two days are the neighbours.
        seed("0004", c.peri, {"2024-01-29", "2024-02-12", "2024-03-04"}, "C");
        for (const std::string& h : c.holidays)
            exec("INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP) VALUES ('0004', :D)",
                 hostfw::db::Params().set("D", *hostfw::Date::parseIso(h)));
        const auto r = ok("SetExporta", exportArgs("_" + c.peri + "_", "_0004_", " ",
                                                   "2024-02-01", c.last));
        // json::array keeps this a list with one row: nlohmann::json would read a bare brace list
        // holding one string-and-value pair as an object.
        EXPECT_EQ(r["data"]["rows"], json::array({json{"0004", c.copied}}));
        EXPECT_EQ(rows("0004", c.peri), c.expected);
        EXPECT_EQ(rows("0001", c.peri).size(), c.origin.size());
    }
}

TEST_P(ExportMethods, EachDestinationMovesOffItsOwnHolidays)
{
    seed("0001", "01", {"2024-03-04", "2024-03-11", "2024-03-18", "2024-03-25"}, "C");
    seed("0001", "05", {"2024-03-01", "2024-03-08"}, "C");
    // The holidays differ by branch so that a mix-up shows: 18 March moves to the 19th in 0002 but
    // stays in 0004, and 25 March stays in 0002 but passes two holidays to the 27th in 0004.
    exec("INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP) VALUES ('0002', '2024-03-18')");
    exec("INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP) VALUES ('0004', '2024-03-25')");
    exec("INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP) VALUES ('0004', '2024-03-26')");
    const auto r = ok("SetExporta", exportArgs("T", "", "T", "2024-03-01", "2024-03-31"));
    // 0002 processes from 15 March.
    EXPECT_EQ(r["data"]["rows"], json::parse(R"([["0002",2],["0004",6]])"));
    EXPECT_EQ(rows("0002", "01"),
              (std::vector<Day>{{"2024-03-19", "2024-03-24", "E", "2024-03-18"},
                                {"2024-03-25", "", "E", ""}}));
    EXPECT_EQ(rows("0004", "01"),
              (std::vector<Day>{{"2024-03-04", "2024-03-10", "E", ""},
                                {"2024-03-11", "2024-03-17", "E", ""},
                                {"2024-03-18", "2024-03-26", "E", ""},
                                {"2024-03-27", "", "E", "2024-03-25"}}));
    EXPECT_EQ(days("0004", "05"), (std::vector<std::string>{"2024-03-01", "2024-03-08"}));
    // Exporting again gives the same calendar.
    const auto once = snapshot();
    // The moved days, 19 and 27 March, lie inside the window again, so a second run must neither
    // double them nor push them further.
    ok("SetExporta", exportArgs("T", "", "T", "2024-03-01", "2024-03-31"));
    EXPECT_EQ(snapshot(), once);
}

TEST_P(ExportMethods, ListedDestinationsAreCheckedWhole)
{
    seedOrigin();
    const auto before = snapshot();
    // 0004 is a valid destination and comes first, so the unchanged snapshot proves that the list
    // is checked to its end before anything is written.
    refused("SetExporta", exportArgs("T", "_0004_0003_", " "), "0003");
    refused("SetExporta", exportArgs("T", "_0004_0099_", " "), "0099");
    refused("SetExporta", exportArgs("T", "_", " "), "destino");
    refused("SetExporta", exportArgs("T", "_0001_", " "), "destino"); // only the origin
    EXPECT_EQ(snapshot(), before);
    restrictBranches();
    refused("SetExporta", {"0001", "T", "_0002_0004_", " ", "2024-02-01", "2024-02-29", "",
                           "OPER2"},
            "0004", "OPER2");
    // The operator in the arguments is ADM but the caller is OPER2, and that mismatch is refused.
    refused("SetExporta", exportArgs("T", "_0004_", " "), "operador", "OPER2");
    EXPECT_EQ(snapshot(), before);
}

TEST_P(ExportMethods, AllBranchesOfAGroupingOrOfTheOperator)
{
    seedOrigin();
    // G1 is 0001, 0002, 0003: the origin and the rescinded one drop out.
    const auto g1 = ok("SetExporta", exportArgs("_05_", "", "T", "2024-03-01", "2024-03-31",
                                                "G1"));
    EXPECT_EQ(g1["data"]["rows"], json::parse(R"([["0002",0]])"));
    EXPECT_TRUE(days("0004", "05").empty());
    refused("SetExporta", exportArgs("_05_", "", "T", "2024-03-01", "2024-03-31", "G9"), "G9");
    restrictBranches();
    // With flag "T" the branches OPER2 may not use are left out silently, whereas naming 0004 in a
    // list is refused. 0002 is still reported with 0, as February is before its processing date.
    const auto mine = ok("SetExporta", {"0001", "T", "", "T", "2024-02-01", "2024-02-29", "",
                                        "OPER2"},
                         "OPER2");
    EXPECT_EQ(mine["data"]["rows"], json::parse(R"([["0002",0]])"));
    EXPECT_TRUE(days("0004", "05").empty());
}

TEST_P(ExportMethods, NothingToExportIsRefused)
{
    seedOrigin();
    // The refusal depends on the origin having no delivery of the chosen periodicities in the
    // window. A destination that receives nothing is no error and shows a count of 0.
    refused("SetExporta", exportArgs("_02_", "_0004_", " "), "Não há calendário");
    refused("SetExporta", exportArgs("T", "_0004_", " ", "2024-06-01", "2024-06-30"),
            "Não há calendário");
}

TEST_P(ExportMethods, RepeatingAnExportGivesTheSameCalendar)
{
    seedOrigin();
    ok("SetExporta", exportArgs("T", "_0004_", " "));
    const auto once = snapshot();
    const auto again = ok("SetExporta", exportArgs("T", "_0004_", " "));
    // The count is again five, although the calendar ends up the same: it tells the days written,
    // not the differences.
    EXPECT_EQ(again["data"]["rows"], json::parse(R"([["0004",5]])"));
    EXPECT_EQ(snapshot(), once);
    EXPECT_EQ(again["args"], json({"0001", "T", "_0004_", " ", "2024-02-01", "2024-02-29", "",
                                   "ADM"}));
}

TEST_P(ExportMethods, AFailureHalfwayLeavesEveryDestinationAsItWas)
{
    seedOrigin();
    seed("0002", "05", {"2024-04-05"}, "C");
    // 26 January is before the window: the export mends its next delivery last.
    seed("0004", "05", {"2024-01-26", "2024-02-07", "2024-03-08"}, "C");
    // Chained before the trigger exists, as updates of 0004 fail from then on. 26 January now runs
    // to 6 February, and the export has to change that to 1 February.
    ok("DelCaleCompDia", {"0004", "05", "2024-12-31"});
    // The database fails the export's last writes, after its deletes and inserts went through.
    if (engine() == hostfw::db::Engine::SQLite) {
        // Only updates are trapped, so the export's deletes and inserts succeed and there is real
        // work to roll back.
        exec("CREATE TRIGGER FAIL_EXPORT BEFORE UPDATE ON CALECOMP WHEN NEW.CDFILIAL = '0004'"
             " BEGIN SELECT RAISE(ABORT, 'falha simulada'); END");
    } else {
        // PostgreSQL triggers call a function, so it must be created first. Its body is itself a
        // quoted string, hence the doubled quotes.
        exec("CREATE FUNCTION FAIL_EXPORT() RETURNS trigger LANGUAGE plpgsql AS"
             " 'BEGIN RAISE EXCEPTION ''falha simulada''; END'");
        exec("CREATE TRIGGER FAIL_EXPORT BEFORE UPDATE ON CALECOMP FOR EACH ROW"
             " WHEN (NEW.CDFILIAL = '0004') EXECUTE FUNCTION FAIL_EXPORT()");
    }
    const auto before = snapshot();
    EXPECT_THROW(call("SetExporta", exportArgs("T", "", "T", "2024-02-01", "2024-03-31")),
                 hostfw::Error);
    EXPECT_EQ(snapshot(), before);
    // The pooled session that failed is not handed out broken.
    EXPECT_EQ(ok("GetVerifica", {"0001", "T", "2024-02-01", "2024-02-29"})["data"]["rows"].size(),
              2u);
}

} // namespace

CMPSERVER_RULES_SUITE(ExportMethods);

} // namespace cmpserver::testing
