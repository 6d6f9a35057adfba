/*
 * Drives the delivery calendar's methods by name through the fixture's call helpers and compares
 * both the JSON answer and the stored rows. A test lays rows down with seed(), makes its call
 * through ok(), refused() or call(), then reads the table back with rows(), days(), snapshot() or
 * count(). Two kinds of failure are kept apart: a refusal is an answer with a message, while
 * malformed input throws BadRequest. Much of the checking is about the chain, in which a day's
 * last column holds the day before the next delivery of the same branch and periodicity. The last
 * two tests add a second client and depend on the order of commit and join.
 */
#include "tests/server/rules_fixture.h"

#include <chrono>
#include <memory>
#include <thread>

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;

class CalendarMethods : public RulesTest {};

// Branch, periodicity and year each have a seeded row that must be filtered out: 0002, periodicity
// 02, and the days in 2023 and 2025. Of the six seeded days two are left.
TEST_P(CalendarMethods, GetCaleCompGivesTheYearsRowsByDateWithTheFourFields)
{
    seed("0001", "01", {"2024-03-04", "2024-01-15", "2023-12-25", "2025-01-06"});
    seed("0001", "02", {"2024-01-31"});
    seed("0002", "01", {"2024-04-01"});
    const auto r = ok("GetCaleComp", {"0001", "01", "2024"});
    const json fields = r["data"]["fields"];
    // Fatal, because the loop below indexes four fields.
    ASSERT_EQ(fields.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"CDFILIAL", "string"}, {"CDPERIENTR", "string"}, {"DTENTREGA", "date"},
        {"DTANTPROXENT", "date"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fields[i]["name"], expected[i].first);
        EXPECT_EQ(fields[i]["type"], expected[i].second);
    }
    EXPECT_EQ(fields[0]["size"], 4);
    EXPECT_EQ(fields[1]["size"], 2);
    // March was seeded before January, so the order comes from the method. The fourth column is
    // null because seed() does not chain the days it writes.
    EXPECT_EQ(r["data"]["rows"], json::parse(R"([["0001","01","2024-01-15",null],
                                                 ["0001","01","2024-03-04",null]])"));
    EXPECT_EQ(r["message"], "");
    EXPECT_EQ(r["args"], json({"0001", "01", "2024"}));
}

TEST_P(CalendarMethods, GetCaleCompOutsideTheYearsGivesNoRowsAndNoMessage)
{
    seed("0001", "01", {"2024-01-15"});
    // Both ends of the range are tried, 0 and 10000, with text that is not a plain whole number.
    // This read answers with the field list and no rows, where DelCaleCompAno and GetOrigCaleComp
    // throw BadRequest for such years.
    for (const char* year : {"0", "10000", "abc", "", "-1", "20 24", "2024.0"}) {
        SCOPED_TRACE(year);
        const auto r = ok("GetCaleComp", {"0001", "01", year});
        EXPECT_EQ(r["message"], "");
        EXPECT_EQ(r["data"]["fields"].size(), 4u);
        EXPECT_TRUE(r["data"]["rows"].empty());
    }
}

TEST_P(CalendarMethods, GetPesqCaleCompTellsWhetherTheBranchHasACalendar)
{
    EXPECT_TRUE(ok("GetPesqCaleComp", {"0001"})["data"]["rows"].empty());
    seed("0001", "01", {"2024-01-15", "2024-01-22"});
    seed("0001", "02", {"2024-01-31"});
    // Three days under two periodicities still give one row: the answer tells that a calendar
    // exists, it does not list it.
    EXPECT_EQ(ok("GetPesqCaleComp", {"0001"})["data"]["rows"].size(), 1u);
    EXPECT_TRUE(ok("GetPesqCaleComp", {"0004"})["data"]["rows"].empty());
}

// Seeded days start with no next day, so the expected ends come from the change itself. Adding 22
// January between the 15th and the 29th ends the 15th on the 21st and the 22nd on the 28th. Adding
// 5 February ends 29 January on 4 February, and the last day stays open.
TEST_P(CalendarMethods, SetCaleCompAddsManualDaysAndChainsThem)
{
    seed("0001", "01", {"2024-01-15", "2024-01-29"});
    // The first date carries a time part, which must be dropped before the day is stored.
    ok("SetCaleComp", deltaArgs({insert("0001", "01", "2024-01-22T00:00:00"),
                              insert("0001", "01", "2024-02-05")}));
    const std::vector<Day> expected{{"2024-01-15", "2024-01-21", "M", ""},
                                    {"2024-01-22", "2024-01-28", "M", ""},
                                    {"2024-01-29", "2024-02-04", "M", ""},
                                    {"2024-02-05", "", "M", ""}};
    EXPECT_EQ(rows("0001", "01"), expected);
}

// A delta is all or nothing. In each case the good insert of 19 February comes ahead of the bad
// change, so a method that wrote as it went would leave that day behind.
TEST_P(CalendarMethods, SetCaleCompRefusesWholeDeltas)
{
    seed("0001", "01", {"2024-02-05"});
    struct Case {
        const char* name;
        json bad;
        const char* message;
    };
    // Branch 0002 processes from 2024-03-15, so 14 March is one day too early. "Same day twice"
    // repeats the good insert itself, so the clash lies within the delta and not in the table. The
    // deleted day of 0002 is not stored, yet the message must be about the processing date.
    const std::vector<Case> cases{
        {"unknown branch", insert("0099", "01", "2024-02-12"), "0099"},
        {"unknown periodicity", insert("0001", "99", "2024-02-12"), "99"},
        {"rescinded branch", insert("0003", "01", "2024-02-12"), "rescindido"},
        {"before the processing date", insert("0002", "05", "2024-03-14"), "processamento"},
        {"holiday with the holiday check", insert("0001", "01", "2024-01-08"), "Feriado"},
        {"already a delivery day", insert("0001", "01", "2024-02-05"), "já é dia de entrega"},
        {"same day twice in one delta", insert("0001", "01", "2024-02-19"),
         "já é dia de entrega"},
        {"delete before the processing date", remove("0002", "05", "2024-03-01"),
         "processamento"},
    };
    // Taken once: after any number of refusals the table must still equal this state.
    const auto before = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A valid change first: it must not survive the refusal.
        refused("SetCaleComp", deltaArgs({insert("0001", "01", "2024-02-19"), c.bad}), c.message);
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_P(CalendarMethods, HolidayIsAllowedWithoutTheHolidayCheck)
{
    // 2024-01-08 is a holiday of 0001, but periodicity 05 does not check holidays.
    ok("SetCaleComp", deltaArgs({insert("0001", "05", "2024-01-08")}));
    EXPECT_EQ(days("0001", "05"), std::vector<std::string>{"2024-01-08"});
}

TEST_P(CalendarMethods, SetCaleCompDeletesAndMovesDays)
{
    seed("0001", "05", {"2024-02-02", "2024-02-09", "2024-02-16"});
    // An update carries the old row, which finds the day, and the new row, which replaces it. Here
    // 16 February moves to the 23rd in the same delta that deletes the 9th.
    ok("SetCaleComp",
       deltaArgs({remove("0001", "05", "2024-02-09"),
               {{"op", "update"},
                {"old", {"0001", "05", "2024-02-16", nullptr}},
                {"row", {"0001", "05", "2024-02-23", "2024-03-01"}}}}));
    // The update sent 2024-03-01 as its next day, but the stored value is empty because no later
    // delivery exists. The chain is worked out from the stored days, not taken from the client. 2
    // February now runs to the 22nd, past both days that left.
    const std::vector<Day> expected{{"2024-02-02", "2024-02-22", "M", ""},
                                    {"2024-02-23", "", "M", ""}};
    EXPECT_EQ(rows("0001", "05"), expected);
}

// The limit holds for reads as well as changes, and the refusal names the branch. The same
// operator then succeeds on 0001, which shows that the branch was refused and not the operator.
TEST_P(CalendarMethods, RestrictedOperatorOnlyTouchesHisBranches)
{
    restrictBranches();
    refused("SetCaleComp", deltaArgs({insert("0004", "05", "2024-02-02")}), "0004", "OPER2");
    refused("GetCaleComp", {"0004", "05", "2024"}, "0004", "OPER2");
    ok("SetCaleComp", deltaArgs({insert("0001", "05", "2024-02-02")}), "OPER2");
    EXPECT_EQ(ok("GetCaleComp", {"0001", "05", "2024"}, "OPER2")["data"]["rows"].size(), 1u);
    EXPECT_TRUE(days("0004", "05").empty());
}

TEST_P(CalendarMethods, DelCaleCompDiaRemovesTheDayAndMendsTheDayBefore)
{
    seed("0001", "05", {"2024-02-02", "2024-02-09", "2024-02-16"});
    ok("SetCaleComp", deltaArgs({insert("0001", "05", "2024-02-23")}));
    const auto r = ok("DelCaleCompDia", {"1", "5", "2024-02-09"});
    // Short codes are padded before use, so "1" and "5" come back as "0001" and "05".
    EXPECT_EQ(r["args"], json({"0001", "05", "2024-02-09"}));
    // With the 9th gone, 2 February must run to the 15th, the day before the 16th. The rows after
    // the gap keep their ends.
    const std::vector<Day> expected{{"2024-02-02", "2024-02-15", "M", ""},
                                    {"2024-02-16", "2024-02-22", "M", ""},
                                    {"2024-02-23", "", "M", ""}};
    EXPECT_EQ(rows("0001", "05"), expected);
}

TEST_P(CalendarMethods, NothingBeforeTheProcessingDateIsRemoved)
{
    // 0002 processes from 2024-03-15.
    seed("0002", "05", {"2024-03-01", "2024-03-08", "2024-03-15", "2024-03-22", "2024-04-05"});
    refused("DelCaleCompDia", {"0002", "05", "2024-03-08"}, "processamento");
    // The asked start, 1 March, is earlier than the processing date, so deletion begins on the
    // 15th. The 15th and 22nd go, the 1st and 8th stay, and 5 April is outside the month.
    ok("DelCaleCompMes", {"0002", "05", "2024-03-01", "03/2024"});
    EXPECT_EQ(days("0002", "05"),
              (std::vector<std::string>{"2024-03-01", "2024-03-08", "2024-04-05"}));
    // The year's deletion is cut at the same date, so of the three days left it takes 5 April
    // alone.
    ok("DelCaleCompAno", {"0002", "05", "2024-01-01", "2024"});
    EXPECT_EQ(days("0002", "05"), (std::vector<std::string>{"2024-03-01", "2024-03-08"}));
    // A month or year that ends before the processing date is refused, not answered as a success
    // that removed nothing.
    refused("DelCaleCompMes", {"0002", "05", "2024-01-01", "02/2024"}, "processamento");
    refused("DelCaleCompAno", {"0002", "05", "2024-01-01", "2023"}, "processamento");
    EXPECT_EQ(days("0002", "05"), (std::vector<std::string>{"2024-03-01", "2024-03-08"}));
}

TEST_P(CalendarMethods, DelCaleCompMesStartsAtTheLaterProcessingDate)
{
    seed("0001", "05", {"2024-05-03", "2024-05-10", "2024-05-17", "2024-05-24", "2024-06-07"});
    // The start date, 11 May, falls inside the month, so the 17th and 24th go while the 3rd and
    // 10th stay. The month is typed without its zero and echoed as "05/2024".
    const auto r = ok("DelCaleCompMes", {"0001", "05", "2024-05-11", "5/2024"});
    EXPECT_EQ(r["args"][3], "05/2024");
    EXPECT_EQ(days("0001", "05"),
              (std::vector<std::string>{"2024-05-03", "2024-05-10", "2024-06-07"}));
    // Row 1 is 10 May. Its next delivery is now 7 June, so it ends on the 6th: the mend reaches
    // into the following month.
    EXPECT_EQ(rows("0001", "05")[1].next, "2024-06-06");
}

TEST_P(CalendarMethods, DelCaleCompAnoLeavesOtherYearsAndSeries)
{
    seed("0001", "05", {"2023-12-29", "2024-01-05", "2024-12-27", "2025-01-03"});
    seed("0001", "01", {"2024-01-15"});
    ok("DelCaleCompAno", {"0001", "05", "2024-01-01", "2024"});
    EXPECT_EQ(days("0001", "05"), (std::vector<std::string>{"2023-12-29", "2025-01-03"}));
    // The neighbours on both sides of the removed year are joined: 29 December 2023 runs to the
    // day before 3 January 2025.
    EXPECT_EQ(rows("0001", "05")[0].next, "2025-01-02");
    EXPECT_EQ(days("0001", "01"), std::vector<std::string>{"2024-01-15"});
}

// A bad month or year throws BadRequest before anything is removed. Month 13, month 00, a missing
// slash and years outside 1 to 9999 are tried.
TEST_P(CalendarMethods, MalformedMonthsAndYearsAreBadRequests)
{
    seed("0001", "05", {"2024-05-03"});
    const auto before = snapshot();
    for (const char* month : {"13/2024", "00/2024", "052024", "05/0", "05/10000", "ab/2024", ""}) {
        SCOPED_TRACE(month);
        EXPECT_THROW(call("DelCaleCompMes", {"0001", "05", "2024-01-01", month}), BadRequest);
    }
    for (const char* year : {"0", "10000", "abc", ""}) {
        SCOPED_TRACE(year);
        EXPECT_THROW(call("DelCaleCompAno", {"0001", "05", "2024-01-01", year}), BadRequest);
    }
    EXPECT_EQ(snapshot(), before);
}

// Both threads send the same insert, and five rounds on different days give the race several
// chances to show. In each round one call must succeed and the other must be refused.
TEST_P(CalendarMethods, TwoClientsAddingTheSameDayLeaveOneRow)
{
    for (int round = 0; round < 5; ++round) {
        const std::string day = "2024-02-0" + std::to_string(round + 1);
        // Sized before the threads start, so each writes its own element and the vector never
        // moves. The joins come before the answers are read.
        std::vector<json> answers(2);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                answers[i] = call("SetCaleComp", deltaArgs({insert("0004", "05", day)}));
            });
        for (auto& t : threads)
            t.join();
        SCOPED_TRACE(day + ": " + answers[0].dump() + " / " + answers[1].dump());
        EXPECT_EQ(count("SELECT COUNT(*) FROM CALECOMP WHERE DTENTREGA = '" + day + "'"), 1);
        EXPECT_NE(answers[0]["ok"], answers[1]["ok"]);
        for (const auto& a : answers) {
            if (!a["ok"].get<bool>()) {
                EXPECT_FALSE(a["message"].get<std::string>().empty());
            }
        }
    }
}

// Another client's insert of the same day is not committed when the check runs. On PostgreSQL
// the insert then waits on the key and fails as a duplicate once the other commits, whatever
// language the server writes its messages in; on SQLite the writer waits for the other's lock
// and then finds the day.
TEST_P(CalendarMethods, DayAddedMeanwhileByAnotherClientIsRefusedAsAlreadyThere)
{
    // The engines reach the refusal by different ways, so the wait further down is for PostgreSQL
    // alone.
    const bool pg = engine() == hostfw::db::Engine::PostgreSQL;
    if (pg) {
        const std::string reason = foreignLanguageSessions();
        if (!reason.empty())
            GTEST_SKIP() << reason;
    }
    auto other = hostfw::db::Connection::open(url());
    // Declared after its connection, so it is destroyed first if the test leaves early.
    auto tx = std::make_unique<hostfw::db::Transaction>(*other);
    other->execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM)"
                   " VALUES ('0004', '05', '2024-02-02', 'M')");
    json answer;
    std::string thrown;
    // The call needs its own thread because it blocks until the commit below. An exception leaving
    // a thread would end the program, so its text is kept and checked after the join.
    std::thread client([&] {
        try {
            answer = call("SetCaleComp", deltaArgs({insert("0004", "05", "2024-02-02")}));
        } catch (const std::exception& e) {
            thrown = e.what();
        }
    });
    if (pg) {
        // Until the call's insert waits on the other's key.
        const char* waiting = "SELECT COUNT(*) FROM pg_stat_activity WHERE datname ="
                              " current_database() AND wait_event_type = 'Lock'";
        // Waits at most 1000 times 10 ms, about ten seconds.
        for (int i = 0; i < 1000 && count(waiting) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Proves that the call really was waiting. Otherwise it could meet a row already
        // committed, which is the ordinary duplicate tested elsewhere.
        EXPECT_EQ(count(waiting), 1);
    }
    // Releases the waiting call. The join must come after it, or both sides would wait for each
    // other.
    tx->commit();
    client.join();
    EXPECT_EQ(thrown, "");
    ASSERT_TRUE(answer.is_object());
    // The default of true makes an answer without "ok" fail here.
    EXPECT_FALSE(answer.value("ok", true)) << answer.dump();
    EXPECT_NE(answer.value("message", "").find("já é dia de entrega"), std::string::npos)
        << answer.dump();
    EXPECT_EQ(count("SELECT COUNT(*) FROM CALECOMP WHERE DTENTREGA = '2024-02-02'"), 1);
}

} // namespace

CMPSERVER_RULES_SUITE(CalendarMethods);

} // namespace cmpserver::testing
