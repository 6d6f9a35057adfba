/*
 * Sends JSON arguments through the dispatcher by method name and checks what comes back. Trouble
 * shows in two ways: arguments of the wrong count, type or format throw BadRequest, while an
 * unknown name, an unacceptable code or a held lock gives an answer with ok false and a message.
 * Where a call must change nothing, a snapshot taken before it is compared with one taken after.
 * The last test works without the rules fixture: it loads the demo data into a migrated database
 * and chains calls, using a branch from the first answer as an argument of later ones.
 */
#include "tests/server/rules_fixture.h"

#include "platform/db/schema.h"

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;

class DispatcherCalls : public RulesTest {};

TEST_P(DispatcherCalls, UnknownObjectOrMethodIsARefusal)
{
    // Called on the dispatcher itself, because the call() helper used below takes no object name.
    const auto noObject = m_dispatcher->call("ADM", "Cmp01100.Other", "GetCaleComp",
                                             {"0001", "01", "2024"});
    EXPECT_FALSE(noObject["ok"].get<bool>());
    EXPECT_NE(noObject["message"].get<std::string>().find("Cmp01100.Other"), std::string::npos);
    EXPECT_EQ(noObject["code"], "unknown_object");
    const auto noMethod = call("DropEverything", json::array());
    EXPECT_FALSE(noMethod["ok"].get<bool>());
    EXPECT_NE(noMethod["message"].get<std::string>().find("DropEverything"), std::string::npos);
    EXPECT_EQ(noMethod["code"], "unknown_method");
}

TEST_P(DispatcherCalls, ArgumentsThatDoNotFitTheSignatureAreBadRequests)
{
    // A stored day gives the snapshot something to lose if a bad deletion or calculation got
    // through.
    seed("0001", "05", {"2024-02-02"});
    const auto before = snapshot();
    struct Case {
        const char* method;
        json args;
    };
    // Doubles are refused by size as well as by fraction: 2^53 + 2 is a whole number that fits 64
    // bits, but past 2^53 a double can no longer hold each integer, so the value received may not
    // be the one sent. A small whole double such as 1.0 is accepted, as AnswersEchoEveryArgument
    // shows.
    const std::vector<Case> cases{
        {"GetCaleComp", {"0001", "01"}},
        {"GetCaleComp", {"0001", "01", 2024}},
        {"GetCaleComp", json::object()},
        {"GetAgruFili", {"x"}},
        {"SetCaleComp", json::array({"not a delta"})},
        {"SetCaleComp",
         json::array({json{{"fields", json::array()},
                           {"changes", json::array({json{{"op", "explode"}}})}}})},
        {"SetCaleComp",
         json::array({json{{"fields", json::array({json{{"name", "CDFILIAL"},
                                                         {"type", "string"},
                                                         {"size", 4}}})},
                           {"changes", json::array({json{{"op", "insert"},
                                                         {"row", {"0001"}}}})}}})},
        {"DelCaleCompDia", {"0001", "05", "2024-02-30"}},
        {"DelCaleCompDia", {"0001", "05", "02/02/2024"}},
        {"DelCaleCompDia", {"0001", "05", nullptr}},
        {"DelCaleCompMes", {"0001", "05", "2024-13-01", "02/2024"}},
        {"CalculaEntregas", {"0001", "05", "2024-02-01", "2024-01-01", "1", "S"}},
        {"CalculaEntregas", {"0001", "05", "2024-02-01", "2024-01-01", 1.5, "S"}},
        // Beyond a 64-bit integer, whether unsigned or written as a double.
        {"CalculaEntregas",
         {"0001", "05", "2024-02-01", "2024-01-01", 18446744073709551615ULL, "S"}},
        {"CalculaEntregas", {"0001", "05", "2024-02-01", "2024-01-01", 1e300, "S"}},
        {"CalculaEntregas", {"0001", "05", "2024-02-01", "2024-01-01", 0x1p63, "S"}},
        {"CalculaEntregas", {"0001", "05", "2024-02-01", "2024-01-01", -1e19, "S"}},
        // Just past the 64-bit range below zero: the parser can only keep it as a double,
        // which rounds it to the smallest 64-bit integer.
        {"CalculaEntregas",
         json::parse(R"(["0001", "05", "2024-02-01", "2024-01-01", -9223372036854775809, "S"])")},
        {"CalculaEntregas", {"0001", "05", "2024-02-01", "2024-01-01", -0x1p63, "S"}},
        {"CalculaEntregas", {"0001", "05", "2024-02-01", "2024-01-01", 0x1p53 + 2, "S"}},
        {"GetVerifica", {"0001", "T", "2024-02-01"}},
        {"SetExporta", {"0001", "T", "", "T", "2024-02-01", "2024-02-31", "", "ADM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.args.dump());
        EXPECT_THROW(call(c.method, c.args), BadRequest);
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_P(DispatcherCalls, BadRequestMessagesSayWhatIsWrong)
{
    // The method takes three arguments and is given two, so the 3 looked for is the expected
    // count. FAIL() returns from the test at once, so the second half does not run if this call is
    // accepted.
    try {
        call("DelCaleCompDia", {"0001", "05"});
        FAIL() << "no BadRequest";
    } catch (const BadRequest& e) {
        EXPECT_NE(std::string(e.what()).find("3"), std::string::npos) << e.what();
    }
    try {
        call("DelCaleCompDia", {"0001", "05", "2024-02-30"});
        FAIL() << "no BadRequest";
    } catch (const BadRequest& e) {
        // The count is right this time, but February 2024 ends on the 29th; the word looked for is
        // Portuguese for date.
        EXPECT_NE(std::string(e.what()).find("data"), std::string::npos) << e.what();
    }
}

TEST_P(DispatcherCalls, AnswersEchoEveryArgument)
{
    const auto read = ok("GetCaleComp", {"0001", "05", "2024"});
    EXPECT_EQ(read["args"], json({"0001", "05", "2024"}));
    // The echo holds the values after normalising: 1 is padded to 0001, 5 to 05, and the time is
    // cut from the date.
    const auto change = ok("DelCaleCompDia", {"1", "5", "2024-02-02T00:00:00"});
    EXPECT_EQ(change["args"], json({"0001", "05", "2024-02-02"}));
    EXPECT_TRUE(change["data"].is_null());
    const auto months = ok("CalculaEntregas", {"0001", "05", "2024-02-01", "2024-01-01", 1.0,
                                               "S"});
    EXPECT_EQ(months["args"][4], 1);
}

TEST_P(DispatcherCalls, TypedCodesThatCannotBeCodesAreRefused)
{
    const auto before = snapshot();
    // These are strings, so they fit the signature and end in a refusal instead of a BadRequest.
    // 00001 is one character longer than a branch code such as 0001, and A-1 has a character that
    // is neither letter nor digit.
    for (const char* code : {"0001'; DROP TABLE FILIAL;--", "00001", "A-1", ""}) {
        SCOPED_TRACE(code);
        refused("GetCaleComp", {code, "05", "2024"}, "inválido");
        refused("DelCaleCompDia", {code, "05", "2024-02-02"}, "inválido");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM FILIAL"), 4);
    EXPECT_EQ(snapshot(), before);
}

// A change that cannot take its lock in time is refused with the try-again message, whatever
// language the server writes its messages in.
TEST_P(DispatcherCalls, ChangeThatCannotTakeItsLockAsksToTryAgain)
{
    if (engine() != hostfw::db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite writers queue on a 5 s busy timeout; the busy kind itself is"
                        " shown in the db tests";
    const std::string reason = foreignLanguageSessions({"lock_timeout = '50ms'"});
    if (!reason.empty())
        GTEST_SKIP() << reason;
    auto other = hostfw::db::Connection::open(url());
    hostfw::db::Transaction tx(*other);
    // EXCLUSIVE mode holds off writers but lets plain reads through, so the snapshot below can
    // still be taken. PostgreSQL keeps a table lock until its transaction ends, which is why tx is
    // opened first.
    other->executeScript("LOCK TABLE CALECOMP IN EXCLUSIVE MODE");
    const auto before = snapshot();
    const auto r = call("SetCaleComp", deltaArgs({insert("0004", "05", "2024-02-02")}));
    EXPECT_FALSE(r.value("ok", true)) << r.dump();
    EXPECT_EQ(r.value("message", ""),
              "O calendário está sendo alterado por outro usuário. Tente novamente.");
    EXPECT_EQ(r.value("code", ""), "busy");
    EXPECT_FALSE(r.contains("reason")) << "busy is no refusal by the rules: " << r.dump();
    // Lets go of the lock. The same insertion then succeeds, which shows that the lock alone stood
    // in its way.
    tx.commit();
    EXPECT_EQ(snapshot(), before);
    ok("SetCaleComp", deltaArgs({insert("0004", "05", "2024-02-02")}));
}

} // namespace

CMPSERVER_RULES_SUITE(DispatcherCalls);

} // namespace cmpserver::testing

namespace cmpserver::testing {

namespace {

// The demo set as the program installs it, driven the way the screens drive it.
class DemoSmoke : public hostfw::test::EngineTest {};

TEST_P(DemoSmoke, ScreensWorkOnTheDemoData)
{
    auto conn = openMigrated();
    // Read once and reused, so that the demo data, the year and the calculation agree even if the
    // test runs over midnight.
    const hostfw::Date today = hostfw::Date::today();
    hostfw::db::loadDemoData(*conn, today);
    hostfw::db::ConnectionPool pool(url(), 2);
    Dispatcher d(pool);
    const auto call = [&d](const std::string& method, const nlohmann::json& args) {
        auto r = d.call("DEMO", Dispatcher::objectName, method, args);
        EXPECT_TRUE(r["ok"].get<bool>()) << method << " " << r.dump();
        return r;
    };
    const std::string year = std::to_string(today.year());

    const auto branches = call("GetCaleCompExp", {"\u00a3", "T"})["data"]["rows"];
    ASSERT_FALSE(branches.empty());
    const std::string origin = branches[0][0];
    const auto cal = call("GetCaleComp", {origin, "01", year})["data"]["rows"];
    ASSERT_FALSE(cal.empty());
    call("CalculaEntregas", {origin, "01", year + "-01-01", today.iso(), 12, "S"});
    const auto after = call("GetCaleComp", {origin, "01", year})["data"]["rows"];
    ASSERT_FALSE(after.empty());
    // Every day but the last points at the day before the next one.
    for (std::size_t i = 0; i + 1 < after.size(); ++i) {
        // Column 2 holds the day itself and column 3 the day it points at: with 2024-02-12 in the
        // next row, this one must say 2024-02-11.
        const auto next = hostfw::Date::parseIso(after[i + 1][2].get<std::string>());
        EXPECT_EQ(after[i][3], next->addDays(-1).iso());
    }
    EXPECT_FALSE(call("GetVerifica", {origin, "T", year + "-01-01", year + "-12-31"})["data"]
                     ["rows"]
                         .empty());
    const auto exported = call("SetExporta", {origin, "T", "", "T", year + "-01-01",
                                              year + "-12-31", "", "DEMO"})["data"]["rows"];
    EXPECT_FALSE(exported.empty());
    // The branch exported from must not be among the rows, which would mean it was exported onto
    // itself.
    for (const auto& row : exported)
        EXPECT_NE(row[0], origin);
    EXPECT_FALSE(call("GetFilial", {"DEMO"})["data"]["rows"].empty());
    EXPECT_FALSE(call("GetAgruFili", nlohmann::json::array())["data"]["rows"].empty());
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Engines, DemoSmoke, ::testing::ValuesIn(hostfw::test::allEngines()),
                         hostfw::test::engineTestName);

} // namespace cmpserver::testing
