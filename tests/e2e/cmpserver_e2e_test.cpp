#include "tests/e2e/e2e_fixture.h"
#include "tests/support/calendar_delta.h"

#include "platform/core/date.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

using cmpserver::test::E2eTest;
using cmpserver::test::runCmpserver;
using hostfw::Date;
using nlohmann::json;

namespace {

class Cmpserver : public E2eTest {};

std::string year() { return std::to_string(Date::today().year()); }

} // namespace

TEST_P(Cmpserver, SignInRightAndWrong)
{
    EXPECT_FALSE(login("DEMO", demoPassword).empty());
    // A wrong password, another operator's password and an unknown operator must all give the same
    // status and text, so the answer does not reveal which part was wrong.
    for (const auto& [op, pw] : std::vector<std::pair<std::string, std::string>>{
             {"DEMO", "errada"}, {"DEMO", comprasPassword}, {"NINGUEM", demoPassword}}) {
        SCOPED_TRACE(op + " / " + pw);
        auto r = post("/login", json{{"operator", op}, {"password", pw}}.dump());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 401);
        EXPECT_EQ(json::parse(r->body).at("message"), "Operador ou senha inválidos.");
    }
    // The log is read after both good and bad sign-ins, because neither a right password nor a
    // mistyped one may be written to it.
    const std::string log = m_server->log();
    EXPECT_EQ(log.find(demoPassword), std::string::npos);
    EXPECT_EQ(log.find("errada"), std::string::npos);
}

TEST_P(Cmpserver, CallsNeedAValidToken)
{
    const std::string token = login("DEMO", demoPassword);
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(call(token, "GetAgruFili", json::array()).first, 200);
    std::string forged = token;
    // Changes one character inside the token and keeps its length. An `x` becomes `y` and anything
    // else becomes `x`, so the result differs from the original whatever stood there.
    forged[forged.size() / 3] = forged[forged.size() / 3] == 'x' ? 'y' : 'x';
    // Three kinds of bad token: empty, not shaped like a token at all, and well shaped but
    // altered.
    for (const auto& t : {std::string(), std::string("abc"), forged}) {
        SCOPED_TRACE(t);
        const auto [status, res] = call(t, "GetAgruFili", json::array());
        EXPECT_EQ(status, 401);
        EXPECT_TRUE(res.at("message").is_string());
    }
    EXPECT_EQ(m_server->log().find(token), std::string::npos);
}

// Two instances that share the key (here the key file of one data folder) accept each other's
// tokens; the key file is private to its owner.
TEST_P(Cmpserver, InstancesSharingTheKeyAcceptEachOthersTokens)
{
    const std::string token = login("DEMO", demoPassword);
    // Given the same work folder as the first server, this one uses the same `data` folder and so
    // the same key file, while the first is still running.
    cmpserver::test::ServeProcess second(m_dbUrl, m_dir, {"--threads", "2"});
    httplib::Client c("127.0.0.1", second.port());
    auto r = c.Post("/call", {{"Authorization", "Bearer " + token}},
                    json{{"object", object}, {"method", "GetAgruFili"}, {"args", json::array()}}
                        .dump(),
                    "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    // Compares the complete permission set, so a single extra bit for group or others fails as
    // well; the expected mode is 0600.
    const auto perms = std::filesystem::status(m_dir / "data" / "token.key").permissions();
    EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_P(Cmpserver, OperatorArgumentMustBeTheSignedInOperator)
{
    const std::string token = login("DEMO", demoPassword);
    // Signed in as DEMO, but naming COMPRAS in the argument. The refusal comes as status 200 with
    // `ok` false, so the status alone would not show it.
    for (const auto& [method, args] : std::vector<std::pair<std::string, json>>{
             {"GetFilial", {"COMPRAS"}},
             {"GetFiliAgrupFili", {"SUL", "COMPRAS"}},
         }) {
        SCOPED_TRACE(method);
        const auto [status, res] = call(token, method, args);
        EXPECT_EQ(status, 200);
        EXPECT_EQ(res.at("ok"), false) << res.dump();
        EXPECT_FALSE(res.at("message").get<std::string>().empty());
    }
    // The same method with the signed-in operator's own name works, which shows that the name was
    // the cause of the refusals above.
    EXPECT_EQ(call(token, "GetFilial", {"DEMO"}).second.at("ok"), true);
}

TEST_P(Cmpserver, BranchTheOperatorMayNotUseIsRefusedAndUnchanged)
{
    db()->execute("UPDATE PARAMGERAL SET IDRESTRFILIOPER = 'S'");
    const std::string before = calendarFingerprint();
    const std::string token = login("COMPRAS", comprasPassword); // 0001 to 0004 only
    const std::string today = Date::today().iso();
    const std::vector<std::pair<std::string, json>> calls = {
        {"DelCaleCompAno", {"0005", "01", today, year()}},
        {"CalculaEntregas", {"0005", "01", Date::today().firstOfMonth().iso(), today, 1, "S"}},
        {"SetCaleComp",
         json::array({hostfw::test::oneDayDelta("0005", "01", Date::today().addDays(3))})},
    };
    for (const auto& [method, args] : calls) {
        SCOPED_TRACE(method);
        const auto [status, res] = call(token, method, args);
        EXPECT_EQ(status, 200);
        EXPECT_EQ(res.at("ok"), false) << res.dump();
        EXPECT_FALSE(res.at("message").get<std::string>().empty());
    }
    EXPECT_EQ(calendarFingerprint(), before);
    const auto [status, res] = call(token, "GetCaleComp", {"0005", "01", year()});
    EXPECT_TRUE(res.at("ok") == false || res.at("data").at("rows").empty()) << res.dump();
}

// Whatever a peer sends, the answer is a clear error, the server stays up and no data
// changes.
TEST_P(Cmpserver, HostileRequestsGiveClearErrorsAndChangeNothing)
{
    const std::string token = login("DEMO", demoPassword);
    const std::string before = calendarFingerprint();
    const std::string jan1 = year() + "-01-01";
    const std::string dec31 = year() + "-12-31";
    // Starts and ends with the underscore that marks a list of codes, so it has the outer form of
    // a list and the quote inside it is what gets tested.
    const std::string injected = "_0002'; DELETE FROM CALECOMP; --_";
    // One request and the status expected for it. A non-empty `body` is posted as it stands and
    // `method` and `args` are ignored; otherwise those two are sent through `call`.
    struct Case {
        const char* name;
        std::string body; // raw body when set, else the call below
        std::string method;
        json args;
        int status; // 400 or 413, or 200 for an ok-false answer
    };
    // For requests broken before any method could run, so the expected status is fixed at 400.
    auto raw = [](const char* name, std::string body) {
        return Case{name, std::move(body), "", json(), 400};
    };
    auto c = [](const char* name, std::string method, json args, int status) {
        return Case{name, "", std::move(method), std::move(args), status};
    };
    const std::vector<Case> cases = {
        raw("not json", "{\"object\": \"Cmp01100.rdmCaleComp\", "),
        raw("not an object", "\"GetCaleComp\""),
        raw("args missing", json{{"object", object}, {"method", "GetAgruFili"}}.dump()),
        c("too few", "GetCaleComp", {"0001", "01"}, 400),
        c("too many", "DelCaleCompDia", {"0001", "01", jan1, "x"}, 400),
        c("number for text", "GetCaleComp", {1, "01", year()}, 400),
        c("text for integer", "CalculaEntregas", {"0001", "01", jan1, jan1, "doze", "S"}, 400),
        c("30 February", "DelCaleCompDia", {"0001", "01", "2024-02-30"}, 400),
        c("month 13", "DelCaleCompDia", {"0001", "01", "2024-13-01"}, 400),
        c("year 0", "DelCaleCompDia", {"0001", "01", "0000-01-01"}, 400),
        c("short date", "DelCaleCompDia", {"0001", "01", "24-1-1"}, 400),
        c("unknown method", "DropTables", json::array(), 200),
        c("injected destinations", "SetExporta",
          {"0001", "T", injected, "N", jan1, dec31, "£", "DEMO"}, 200),
        c("injected periodicities", "SetExporta",
          {"0001", "_01' OR '1'='1_", "_0002_", "N", jan1, dec31, "£", "DEMO"}, 200),
        c("list without closing mark", "SetExporta",
          {"0001", "_01", "_0002_", "N", jan1, dec31, "£", "DEMO"}, 200),
        c("unknown destination", "SetExporta",
          {"0001", "T", "_0002_ZZZZ_", "N", jan1, dec31, "£", "DEMO"}, 200),
        c("code too long", "GetVerifica", {"0001", "_010101_", jan1, dec31}, 200),
        c("injected branch", "DelCaleCompAno", {"0001' OR '1'='1", "01", jan1, year()}, 200),
        c("wildcard branch", "DelCaleCompAno", {"%", "%", jan1, year()}, 200),
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        int status = 0;
        json res;
        if (!k.body.empty()) {
            auto r = post("/call", k.body, token);
            ASSERT_TRUE(r);
            status = r->status;
            // Parsing without exceptions turns an answer that is not JSON into a discarded value,
            // which the `is_object` check below reports under the case's name instead of a throw
            // ending the test.
            res = json::parse(r->body, nullptr, false);
        } else {
            std::tie(status, res) = call(token, k.method, k.args);
        }
        // A case that expects 200 also accepts 400, as the request may be turned down at an
        // earlier stage. The reverse does not hold: "too few" expects 400 and fails on 200.
        EXPECT_TRUE(status == k.status || (k.status == 200 && status == 400))
            << status << " " << res.dump();
        ASSERT_TRUE(res.is_object()) << res.dump();
        // The default is `true`, so an answer that lacks `ok` fails too.
        EXPECT_EQ(res.value("ok", true), false) << res.dump();
        EXPECT_FALSE(res.value("message", std::string()).empty()) << res.dump();
    }
    // A single argument of 100,000 characters makes the body too large, and the server must still
    // answer 413 rather than just drop the connection.
    auto big = post("/call",
                    json{{"object", object}, {"method", "GetFilial"},
                         {"args", {std::string(100000, 'x')}}}
                        .dump(),
                    token);
    ASSERT_TRUE(big) << httplib::to_string(big.error());
    EXPECT_EQ(big->status, 413);
    // A well-formed call with a valid token, wrong only in the object it names.
    auto other = post("/call",
                      json{{"object", "Outro.rdmObjeto"}, {"method", "GetAgruFili"},
                           {"args", json::array()}}
                          .dump(),
                      token);
    ASSERT_TRUE(other);
    EXPECT_EQ(json::parse(other->body).at("ok"), false);

    // Checked after all requests together: the process lives, it still answers, and neither the
    // calendar nor the 12 branches have changed.
    EXPECT_TRUE(m_server->alive());
    EXPECT_EQ(client().Get("/health")->status, 200);
    EXPECT_EQ(calendarFingerprint(), before);
    EXPECT_EQ(db()->select("SELECT CDFILIAL FROM FILIAL").rows.size(), 12u);
}

TEST_P(Cmpserver, TwoClientsAddingTheSameDayAtOnceLeaveOneRow)
{
    const std::string token = login("DEMO", demoPassword);
    constexpr int rounds = 5;
    for (int i = 0; i < rounds; ++i) {
        const Date day = Date::today().addDays(10 + i);
        SCOPED_TRACE(day.iso());
        std::barrier sync(2);
        std::pair<int, json> answers[2];
        std::thread clients[2];
        for (int k = 0; k < 2; ++k)
            clients[k] = std::thread([&, k] {
                sync.arrive_and_wait();
                answers[k] =
                    call(token, "SetCaleComp",
                         json::array({hostfw::test::oneDayDelta("0007", "01", day)}));
            });
        for (auto& t : clients)
            t.join();
        int ok = 0;
        for (const auto& [status, res] : answers) {
            ASSERT_TRUE(res.is_object()) << status << " " << res.dump();
            if (status == 200 && res.at("ok") == true) {
                ++ok;
            } else {
                EXPECT_FALSE(res.value("message", std::string()).empty()) << res.dump();
            }
        }
        EXPECT_EQ(ok, 1) << answers[0].second.dump() << answers[1].second.dump();
        auto rows = db()->select("SELECT DTENTREGA FROM CALECOMP WHERE CDFILIAL = '0007'"
                                 " AND CDPERIENTR = '01' AND DTENTREGA = :D",
                                 hostfw::db::Params().set("D", day));
        EXPECT_EQ(rows.rows.size(), 1u);
    }
    EXPECT_TRUE(m_server->alive());
}

TEST_P(Cmpserver, BadCommandLinesAndBlankPasswordsAreRefusedClearly)
{
    // Exit code 2 stands for a command line that cannot be used, 1 for a command that was
    // understood but failed.
    auto r = runCmpserver({"serve"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Falta a opção --db"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Uso:"), std::string::npos);
    // The lone newline on standard input is an empty password line.
    r = runCmpserver({"add-operator", "--db", m_dbUrl, "--operator", "NOVO", "--name", "Novo"},
                     "\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("A senha não pode ficar em branco"), std::string::npos) << r.err;
    // The fixture's server still holds this port. Should the second one start after all,
    // `runCmpserver` would kill it after a minute and the exit code would be -1, not 1.
    r = runCmpserver({"serve", "--db", m_dbUrl, "--port", std::to_string(m_server->port()),
                      "--data-dir", (m_dir / "data").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("porta em uso"), std::string::npos) << r.err;
    r = runCmpserver({"init", "--db", m_dbUrl}); // idempotent
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// Instantiates every test above for each engine the support code lists, with the engine in the
// test's name.
INSTANTIATE_TEST_SUITE_P(Engines, Cmpserver, ::testing::ValuesIn(hostfw::test::allEngines()),
                         hostfw::test::engineTestName);
