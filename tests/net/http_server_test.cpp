/*
 * Runs a live server on the loopback address and talks to it as a client would, checking statuses,
 * JSON bodies, headers and log lines. The fixture starts a server and a client for each test;
 * login() trades a password for a token at /login, and call() sends that token with an object, a
 * method and arguments to /call. Some tests change the server's database directly to set up a
 * refusal or an error. Bad requests, sign-in trouble and internal errors get HTTP error statuses,
 * while an unknown object or method is answered 200 with "ok" false.
 */
#include "server/transport/http_server.h"

#include "platform/core/errors.h"
#include "platform/db/schema.h"
#include "server/transport/authenticator.h"
#include "server/transport/token_secret.h"
#include "tests/net/json_post.h"
#include "tests/net/test_server.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

using cmpserver::test::postJson;
using cmpserver::test::TestServer;
using nlohmann::json;

namespace {

// The object that call() names in its requests. Tests that need another one build their body by
// hand.
const char* const object = "Cmp01100.rdmCaleComp";

// Holds one server and one client. Tests that need other options call restart() before signing in
// or touching the database, since it replaces the server that SetUp made.
class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override { restart({}); }

    void restart(cmpserver::ServerOptions options)
    {
        // The client goes before the server it talks to. The old server is also destroyed before
        // the new one is built; a plain assignment would build the new one first and have both
        // alive at once.
        m_client.reset();
        m_srv.reset();
        m_srv = std::make_unique<TestServer>(std::move(options));
        // The port is asked of the running server, so no number is fixed here.
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_srv->port());
        // In seconds. A server that stops answering then fails the test instead of hanging it.
        m_client->set_connection_timeout(5);
        m_client->set_read_timeout(30);
    }

    // The result is false when no HTTP answer came at all, so callers test it before reading a
    // status.
    httplib::Result post(const std::string& path, const std::string& body,
                         const std::string& token = {})
    {
        return postJson(*m_client, path, body, token);
    }

    // Returns the raw answer, for tests that expect a refusal or need its headers.
    httplib::Result postLogin(const std::string& op, const std::string& pw)
    {
        return post("/login", json{{"operator", op}, {"password", pw}}.dump());
    }

    // Gives the token, or an empty string if the sign-in is refused. A refusal records no failure
    // here, so it shows up later as a 401 from call() unless the test checks the token first.
    std::string login(const std::string& op = TestServer::op1,
                      const std::string& pw = TestServer::op1Password)
    {
        auto r = postLogin(op, pw);
        EXPECT_TRUE(r) << httplib::to_string(r.error());
        if (!r || r->status != 200)
            return {};
        return json::parse(r->body).at("token").get<std::string>();
    }

    // The call's status and body.
    std::pair<int, json> call(const std::string& token, const std::string& method,
                              const json& args)
    {
        const json body{{"object", object}, {"method", method}, {"args", args}};
        auto r = post("/call", body.dump(), token);
        EXPECT_TRUE(r) << httplib::to_string(r.error());
        // Status 0 stands for no answer, which matches no status a test expects.
        if (!r)
            return {0, json()};
        // With exceptions turned off, a body that is not JSON becomes a discarded value, and the
        // test can still compare the status.
        return {r->status, json::parse(r->body, nullptr, false)};
    }

    // Members are destroyed in reverse order, so declaring the server first makes the client go
    // before it, as in restart().
    std::unique_ptr<TestServer> m_srv;
    std::unique_ptr<httplib::Client> m_client;
};

} // namespace

TEST_F(HttpServerTest, HealthAnswersOk)
{
    auto r = m_client->Get("/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The whole object is compared, so a field added to the health answer has to be added here
    // too. The protocol is text and the schema a number.
    EXPECT_EQ(json::parse(r->body), json({{"status", "ok"}, {"protocol", "1"},
                                          {"schema", hostfw::db::latestSchemaVersion()}}));
    auto live = m_client->Get("/health/live");
    ASSERT_TRUE(live);
    EXPECT_EQ(live->status, 200);
    EXPECT_EQ(live->body, R"({"status":"ok"})");
    // Each request gets an id of its own, even on the same client.
    EXPECT_NE(live->get_header_value("X-Request-Id"), r->get_header_value("X-Request-Id"));
}

// Readiness runs on its own thread with a short queue: a flood of checks is answered (200 or
// an immediate 503), and calls go on meanwhile.
TEST_F(HttpServerTest, HealthFloodDoesNotStarveTheCalls)
{
    // Signs in before the flood begins, so the token does not depend on how busy the server is.
    const std::string token = login();
    std::atomic<bool> stop{false};
    // Counts checks that got no answer or a status other than 200 and 503. The flood threads share
    // it, hence the atomic.
    std::atomic<int> other{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 8; ++t)
        flood.emplace_back([&] {
            // Each thread has its own client, leaving the fixture's free for the calls being
            // measured.
            httplib::Client c("127.0.0.1", m_srv->port());
            while (!stop)
                if (auto r = c.Get("/health"); !r || (r->status != 200 && r->status != 503))
                    ++other;
        });
    // EXPECT rather than ASSERT matters here: a fatal failure would return with the threads still
    // joinable, and destroying them would end the whole process.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(call(token, "GetCaleComp", {"0001", "01", "2024"}).first, 200);
    // Must come before the joins, as the threads loop until they see it.
    stop = true;
    for (auto& t : flood)
        t.join();
    EXPECT_EQ(other.load(), 0);
}

TEST_F(HttpServerTest, LoginGivesATokenThatCallsAcceptAsItsOperator)
{
    const std::string token = login();
    ASSERT_FALSE(token.empty());
    const auto [status, res] = call(token, "GetFilial", {TestServer::op1});
    EXPECT_EQ(status, 200);
    EXPECT_EQ(res.at("ok"), true) << res.dump();
    EXPECT_TRUE(res.at("data").at("rows").is_array());
    // The answer carries the call's arguments back.
    EXPECT_EQ(res.at("args"), json({TestServer::op1}));
}

TEST_F(HttpServerTest, WrongSignInsAreRefusedAlike)
{
    // Several of these failures are for the same operator. A high allowance keeps them at 401,
    // where the throttle could otherwise turn one into a 429.
    cmpserver::ServerOptions lenient;
    lenient.throttle.freeFailures = 100;
    restart(lenient);
    // Both updates come after restart(), so they reach the server that the sign-ins below will
    // use.
    m_srv->execute("UPDATE OPERADOR SET IDATIVO = 'N' WHERE CDOPERADOR = 'TESTE2'");
    m_srv->execute("UPDATE OPERADOR SET DSSENHA = NULL WHERE CDOPERADOR = 'TESTE1'");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {TestServer::op1, TestServer::op1Password}, // no password stored
        {TestServer::op1, ""},
        {"NINGUEM", TestServer::op1Password},
        {TestServer::op2, TestServer::op2Password}, // inactive
        {"' OR '1'='1", "x"},
        {"", ""},
    };
    for (const auto& [op, pw] : cases) {
        SCOPED_TRACE(op + " / " + pw);
        auto r = postLogin(op, pw);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 401);
        // Every case gets the same sentence, so the answer does not tell an unknown operator from
        // an inactive one or from a wrong password.
        EXPECT_EQ(json::parse(r->body).at("message"), "Operador ou senha inválidos.");
        EXPECT_FALSE(json::parse(r->body).contains("token"));
    }
}

TEST_F(HttpServerTest, MalformedSignInIs400)
{
    // These are refused for their shape: not JSON, not an object, a field left out, or a number
    // for text. Two empty strings are well formed and get the 401 tested above.
    for (const std::string body : {"", "{", "[]", R"({"operator": "TESTE1"})",
                                   R"({"operator": 1, "password": "x"})"}) {
        SCOPED_TRACE(body);
        auto r = post("/login", body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
        EXPECT_TRUE(json::parse(r->body).at("message").is_string());
    }
}

TEST_F(HttpServerTest, RepeatedFailedSignInsAreSlowed)
{
    // Another operator's failures at the same machine do not hold this one back.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(postLogin(TestServer::op2, "errada")->status, i < 4 ? 401 : 429);
    // The other operator's first four failures got 401 and the fifth 429. This sign-in still
    // succeeds, so the count is kept per operator.
    ASSERT_FALSE(login().empty());
    int status = 0;
    // Stops at the first 429, or after six tries if none comes.
    for (int i = 0; i < 6 && status != 429; ++i) {
        auto r = postLogin(TestServer::op1, "errada");
        ASSERT_TRUE(r);
        status = r->status;
    }
    EXPECT_EQ(status, 429);
    // Even the right password waits now.
    auto r = postLogin(TestServer::op1, TestServer::op1Password);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 429);
    EXPECT_NE(json::parse(r->body).at("message").get<std::string>().find("Aguarde"),
              std::string::npos);
}

TEST_F(HttpServerTest, ASlowedSignInsRetryAfterIsTheWaitItsMessageGives)
{
    cmpserver::ServerOptions o;
    // With one free failure, the first wrong password costs nothing and the second starts the
    // five-second wait. Both are still answered 401; the third attempt meets the wait and gets
    // 429, though its password is right.
    o.throttle.freeFailures = 1;
    o.throttle.firstDelay = std::chrono::seconds(5);
    restart(o);
    ASSERT_EQ(postLogin(TestServer::op1, "errada")->status, 401);
    ASSERT_EQ(postLogin(TestServer::op1, "errada")->status, 401);
    auto r = postLogin(TestServer::op1, TestServer::op1Password);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 429);
    const std::string message = json::parse(r->body).at("message").get<std::string>();
    const auto at = message.find("Aguarde ");
    ASSERT_NE(at, std::string::npos) << message;
    // "Aguarde " is eight characters long, so the number starts at at + 8, and stoi stops where
    // its digits end.
    const int seconds = std::stoi(message.substr(at + 8));
    // Part of the five seconds may have passed by the time of the answer, so 4 is accepted too.
    EXPECT_GE(seconds, 4) << message;
    EXPECT_EQ(r->get_header_value("Retry-After"), std::to_string(seconds));
}

TEST_F(HttpServerTest, CallsWithoutAGoodTokenAre401)
{
    // Derived from the server's own secret, so tokens signed here pass its signature check.
    const auto key = cmpserver::keyFromSecret(TestServer::tokenSecret);
    const cmpserver::TokenSigner foreign(cmpserver::TokenKey{}, std::chrono::seconds(60));
    const cmpserver::TokenSigner ours(key, std::chrono::seconds(60));
    // A token issued an hour ago with a life of 60 seconds ran out 59 minutes ago.
    const auto past = cmpserver::TokenSigner::Clock::now() - std::chrono::hours(1);
    // The second argument of issue() is the operator's generation. TESTE1 is at 0, as the accepted
    // call at the end shows, so 1 is refused. An unknown operator gets the same text as a session
    // that was ended.
    const std::vector<std::tuple<const char*, std::string, const char*>> cases = {
        {"none", "", "entre no sistema"},
        {"garbage", "abc.def", "sessão inválida"},
        {"other key", foreign.issue(TestServer::op1, 0), "sessão inválida"},
        {"expired", ours.issue(TestServer::op1, 0, past), "expirou"},
        // Signed with the key, yet of a generation the operator does not have.
        {"other generation", ours.issue(TestServer::op1, 1), "sessão foi encerrada"},
        {"unknown operator", ours.issue("NINGUEM", 0), "sessão foi encerrada"},
    };
    for (const auto& [name, token, text] : cases) {
        SCOPED_TRACE(name);
        const auto [status, res] = call(token, "GetAgruFili", json::array());
        EXPECT_EQ(status, 401);
        EXPECT_NE(res.at("message").get<std::string>().find(text), std::string::npos)
            << res.dump();
    }
    // The same key signs for any instance: a token made beside the server is accepted.
    EXPECT_EQ(call(ours.issue(TestServer::op1, 0), "GetAgruFili", json::array()).first, 200);
}

TEST_F(HttpServerTest, MalformedCallsAre400AndTheServerStaysUp)
{
    const std::string token = login();
    // About 200 KB: far below the body limit, far past any stack that copies it recursively.
    const std::string nested = json{{"object", object}, {"method", "SetCaleComp"}}.dump();
    // Drops the closing brace of a valid call and adds arguments whose brackets balance, so depth
    // is what is wrong with it, not syntax.
    const std::string deep = nested.substr(0, nested.size() - 1)
                             + R"(,"args":[{"fields":[],"changes":)" + std::string(100000, '[')
                             + std::string(100000, ']') + "}]}";
    // In the second nested case, 64 arrays inside one object make 65 levels, one more than is
    // accepted.
    const std::vector<std::pair<const char*, std::string>> bodies = {
        {"not json", "{\"object\": "},
        {"nested 100,000 deep", deep},
        {"nested one past the limit", R"({"a":)" + std::string(64, '[') + std::string(64, ']')
                                          + "}"},
        {"array", "[1, 2]"},
        {"no method", json{{"object", object}, {"args", json::array()}}.dump()},
        {"args not a list", json{{"object", object}, {"method", "GetFilial"}, {"args", "x"}}
                                .dump()},
        {"method not text", json{{"object", object}, {"method", 5}, {"args", json::array()}}
                                .dump()},
    };
    for (const auto& [name, body] : bodies) {
        SCOPED_TRACE(name);
        auto r = post("/call", body, token);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
        EXPECT_EQ(json::parse(r->body).at("ok"), false);
        // The answer stays short even for the 200 KB body, so it cannot be echoing what was sent.
        EXPECT_LT(r->body.size(), 300u);
    }
    // Well-formed calls whose arguments do not suit the method: GetCaleComp takes three, all text.
    const std::vector<std::pair<const char*, json>> calls = {
        {"too few", json{"0001", "01"}},
        {"too many", json{"0001", "01", "2024", "x"}},
        {"number for text", json{"0001", 1, "2024"}},
    };
    for (const auto& [name, args] : calls) {
        SCOPED_TRACE(name);
        const auto [status, res] = call(token, "GetCaleComp", args);
        EXPECT_EQ(status, 400);
        EXPECT_FALSE(res.at("message").get<std::string>().empty());
    }
    // The count and types are right here, but 30 February is no date, and that too is a 400 rather
    // than an internal error.
    const auto [status, res] = call(token, "DelCaleCompDia", {"0001", "01", "2024-02-30"});
    EXPECT_EQ(status, 400) << res.dump();
    EXPECT_EQ(call(token, "GetAgruFili", json::array()).first, 200);
}

TEST_F(HttpServerTest, UnknownObjectOrMethodIsARefusal)
{
    const std::string token = login();
    // The request itself is sound, so the status is 200 and the refusal is in "ok" and the
    // message.
    auto [status, res] = call(token, "Apaga", json::array());
    EXPECT_EQ(status, 200);
    EXPECT_EQ(res.at("ok"), false);
    EXPECT_FALSE(res.at("message").get<std::string>().empty());

    // Written out because call() always sends the fixture's object.
    auto r = post("/call", json{{"object", "Outro.Objeto"}, {"method", "GetAgruFili"},
                                {"args", json::array()}}
                               .dump(),
                  token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(json::parse(r->body).at("ok"), false);
}

TEST_F(HttpServerTest, BodyOverTheLimitIs413)
{
    cmpserver::ServerOptions small;
    // Small enough for the 8192-character argument below to pass it, yet with ample room for the
    // sign-in and an ordinary call.
    small.maxBodyBytes = 4096;
    restart(small);
    const std::string token = login();
    const json big{{"object", object}, {"method", "GetFilial"},
                   {"args", {std::string(8192, 'x')}}};
    auto r = post("/call", big.dump(), token);
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 413);
    // The message states the limit in bytes, taken from the options set above.
    EXPECT_NE(json::parse(r->body).at("message").get<std::string>().find("4096"),
              std::string::npos);
    EXPECT_EQ(call(token, "GetAgruFili", json::array()).first, 200);
}

TEST_F(HttpServerTest, AnExceptionBecomesOneJsonErrorAnswer)
{
    const std::string token = login();
    // Takes away the table that GetAgruFili reads, so its query fails inside a call that is
    // otherwise valid.
    m_srv->execute("ALTER TABLE GRUPFILI RENAME TO GRUPFILI_GONE");
    const auto [status, res] = call(token, "GetAgruFili", json::array());
    EXPECT_EQ(status, 500);
    EXPECT_EQ(res.at("ok"), false);
    EXPECT_NE(res.at("message").get<std::string>().find("Erro interno"), std::string::npos);
    // Details go to the log, not to the peer.
    EXPECT_EQ(res.dump().find("GRUPFILI"), std::string::npos);
    EXPECT_EQ(m_client->Get("/health")->status, 200);
}

TEST_F(HttpServerTest, OneLogLinePerCallWithoutPasswordsOrTokens)
{
    const std::string token = login();
    // The two refusals differ: a wrong password for an operator that exists, then a password typed
    // where the operator's code goes.
    postLogin(TestServer::op1, "uma senha errada qualquer");
    postLogin("senha no campo do operador", "x");
    call(token, "GetCaleComp", {"0001", "01", "2024"});
    std::vector<std::string> lines;
    // True when one line holds both texts. It captures lines by reference, so each refill in the
    // loop below is what it searches.
    auto has = [&](const std::string& a, const std::string& b) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(a) != std::string::npos && l.find(b) != std::string::npos;
        });
    };
    // A request's line is written once its answer has gone out, so it may trail the answer:
    // wait for the three this test looks at.
    for (int i = 0; i < 300; ++i) {
        // Up to 300 tries 10 ms apart, about three seconds. If the lines have not come by then the
        // loop just ends, and the expectations after it report which is absent.
        lines = m_srv->logLines();
        if (has("POST /call GetCaleComp", " ms") && has("operator=TESTE1 status=401", " ms")
            && has("operator=? status=401", " ms"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(has("POST /call GetCaleComp operator=TESTE1 status=200", " ms"));
    EXPECT_TRUE(has("POST /login operator=TESTE1 status=401 refused", " ms"));
    // Only codes that exist are named: a password typed as the operator is not logged.
    EXPECT_TRUE(has("POST /login operator=? status=401 refused", " ms"));
    for (const auto& l : lines) {
        SCOPED_TRACE(l);
        EXPECT_EQ(l.find(TestServer::op1Password), std::string::npos);
        EXPECT_EQ(l.find("uma senha errada"), std::string::npos);
        EXPECT_EQ(l.find("senha no campo"), std::string::npos);
        // The first 16 characters are enough to catch a token that was logged cut short.
        EXPECT_EQ(l.find(token.substr(0, 16)), std::string::npos);
        EXPECT_EQ(l.find(TestServer::tokenSecret), std::string::npos);
    }
}

TEST_F(HttpServerTest, EmbeddingProcessSignsInWithoutPassword)
{
    // issueFor() is called in the process itself, without HTTP or a password, yet its token works
    // over HTTP like one from /login.
    auto r = m_srv->server().authenticator().issueFor(TestServer::op1);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(call(r.token, "GetAgruFili", json::array()).first, 200);
    m_srv->execute("UPDATE OPERADOR SET IDATIVO = 'N' WHERE CDOPERADOR = 'TESTE2'");
    // Skipping the password does not skip the check that the operator is active.
    EXPECT_EQ(m_srv->server().authenticator().issueFor(TestServer::op2).status, 401);
}

TEST_F(HttpServerTest, SecondServerOnTheSamePortFailsClearly)
{
    cmpserver::ServerOptions o;
    // Shares the running server's database and secret, so the port is the conflict under test.
    o.dbUrl = m_srv->dbUrl();
    o.tokenSecret = TestServer::tokenSecret;
    cmpserver::HttpServer other(o);
    try {
        // The port is bound here and not in the constructor, so the error comes from start(). FAIL
        // is reached if it returns normally.
        other.start("127.0.0.1", m_srv->port());
        FAIL() << "bound a port in use";
    } catch (const hostfw::Error& e) {
        EXPECT_NE(std::string(e.what()).find("porta em uso"), std::string::npos);
    }
}
