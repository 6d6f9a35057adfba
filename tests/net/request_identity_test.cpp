// Request ids, client addresses behind a balancer and log levels, read from the server's log
// sink.
#include "server/transport/log_level.h"
#include "tests/net/json_post.h"
#include "tests/net/test_server.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <set>
#include <thread>

using cmpserver::test::postJson;
using cmpserver::test::TestServer;
using nlohmann::json;

namespace {

cmpserver::ServerOptions behindBalancer(cmpserver::LogLevel level = cmpserver::LogLevel::Info)
{
    cmpserver::ServerOptions o;
    o.trustedProxies = {"127.0.0.1"};
    o.logLevel = level;
    return o;
}

// The log line of the request with this id, waiting for it: a line trails its answer.
std::string lineOf(TestServer& srv, const std::string& id, int waits = 300)
{
    // Each pass looks through a fresh copy of the log and then sleeps 10 ms, so the default 300
    // passes give up after about three seconds. The blank after the id makes the match exact: a
    // search for lb-4 does not stop at the line of lb-42.
    for (int i = 0; i < waits; ++i) {
        for (const std::string& l : srv.logLines())
            if (l.find("id=" + id + " ") != std::string::npos)
                return l;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // An empty string means that no line came in time. Tests that expect silence rely on it as
    // much as those that expect a line.
    return {};
}

struct Sent {
    std::string id;   // the X-Request-Id answered
    std::string line; // its log line
};

// Sends one GET and pairs the id answered with its log line. A request that fails is recorded as a
// test failure and gives an empty Sent; an answer without an id skips the search of the log.
Sent getWith(TestServer& srv, const std::string& path, const httplib::Headers& headers)
{
    httplib::Client c("127.0.0.1", srv.port());
    auto r = c.Get(path, headers);
    EXPECT_TRUE(r);
    if (!r)
        return {};
    const std::string id = r->get_header_value("X-Request-Id");
    return {id, id.empty() ? std::string() : lineOf(srv, id)};
}

TEST(RequestIdentity, ForwardedHeadersCountOnlyFromTheTrustedBalancer)
{
    struct Case {
        const char* name;
        bool trusted;
        httplib::Headers headers;
        std::string client;     // in the log line
        std::string keptId;     // the id answered, when the balancer's is kept
    };
    const std::string huge(5000, 'a');
    const std::vector<Case> cases = {
        {"forged by a client", false,
         {{"X-Forwarded-For", "203.0.113.9"}, {"X-Request-Id", "forged-1"}}, "127.0.0.1", ""},
        {"from the balancer", true,
         {{"X-Forwarded-For", "198.51.100.7, 203.0.113.9"}, {"X-Request-Id", "lb-42"}},
         "203.0.113.9", "lb-42"},
        {"several headers, nearest last", true,
         {{"X-Forwarded-For", "198.51.100.7"}, {"X-Forwarded-For", "192.0.2.1"}},
         "192.0.2.1", ""},
        {"the balancer itself forwarded", true, {{"X-Forwarded-For", "10.1.1.1, 127.0.0.1"}},
         "10.1.1.1", ""},
        {"malformed address", true, {{"X-Forwarded-For", "not-an-address"}}, "127.0.0.1", ""},
        {"id with spaces", true, {{"X-Request-Id", "a b"}}, "127.0.0.1", ""},
        {"id too long", true, {{"X-Request-Id", huge}}, "127.0.0.1", ""},
        {"no headers", true, {}, "127.0.0.1", ""},
    };
    TestServer plain;
    TestServer balanced(behindBalancer());
    // Shared by both servers, so an id made by one must not turn up at the other either.
    std::set<std::string> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer& srv = c.trusted ? balanced : plain;
        const Sent s = getWith(srv, "/unknown", c.headers);
        ASSERT_FALSE(s.id.empty());
        if (!c.keptId.empty())
            EXPECT_EQ(s.id, c.keptId);
        else
            EXPECT_TRUE(ids.insert(s.id).second) << "an id given twice: " << s.id;
        // The blanks round the address make the match exact, so a longer list of addresses in the
        // line would not pass.
        EXPECT_NE(s.line.find(" client=" + c.client + " GET /unknown "), std::string::npos)
            << s.line;
        EXPECT_EQ(s.line.find("forged"), std::string::npos) << s.line;
        // A piece of 100 characters also finds a refused id that was logged cut short.
        EXPECT_EQ(s.line.find(huge.substr(0, 100)), std::string::npos);
    }
}

TEST(RequestIdentity, LogLevelChoosesTheLines)
{
    struct Case {
        cmpserver::LogLevel level;
        bool callLine;
        bool healthLine;
    };
    // A call shows from Info on, a health check only at Debug.
    const std::vector<Case> cases = {{cmpserver::LogLevel::Warn, false, false},
                                     {cmpserver::LogLevel::Info, true, false},
                                     {cmpserver::LogLevel::Debug, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(cmpserver::logLevelName(c.level));
        TestServer srv(behindBalancer(c.level));
        httplib::Client client("127.0.0.1", srv.port());
        auto h = client.Get("/health");
        ASSERT_TRUE(h);
        EXPECT_EQ(h->status, 200) << h->body;
        // The wrong password serves twice: it makes a call to be logged, and it is the text that
        // must not appear in the log at any of the three levels.
        auto r = postJson(client, "/login",
                          json{{"operator", TestServer::op1}, {"password", "errada"}}.dump());
        ASSERT_TRUE(r);
        const std::string callId = r->get_header_value("X-Request-Id");
        // A line is written once its answer went out: a missing one is given a moment.
        EXPECT_EQ(!lineOf(srv, callId, c.callLine ? 300 : 30).empty(), c.callLine);
        // The health answer went out before the sign-in was sent, and the wait for the sign-in's
        // line is over by now, so one look is enough where no line is expected.
        EXPECT_EQ(!lineOf(srv, h->get_header_value("X-Request-Id"), c.healthLine ? 300 : 1)
                       .empty(),
                  c.healthLine);
        for (const std::string& l : srv.logLines())
            EXPECT_EQ(l.find("errada"), std::string::npos) << l;
    }
}

// The throttle counts by the client the trusted balancer names: one client's failures do not
// hold back another behind the same balancer, and a forged header moves nobody elsewhere.
TEST(RequestIdentity, SignInThrottleCountsTheForwardedClient)
{
    // Both passes send the same requests; they differ in whether the server believes the header.
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "behind the balancer" : "forged by a client");
        TestServer srv(trusted ? behindBalancer() : cmpserver::ServerOptions{});
        httplib::Client c("127.0.0.1", srv.port());
        auto failFrom = [&](const std::string& address) {
            httplib::Headers h{{"X-Forwarded-For", address}};
            auto r = c.Post("/login", h,
                            json{{"operator", TestServer::op1}, {"password", "errada"}}.dump(),
                            "application/json");
            // 0 stands for no answer at all and matches none of the statuses expected below.
            return r ? r->status : 0;
        };
        int status = 0;
        // Stops at the first 429, so the test does not depend on the exact number of free
        // failures, just on its being under six.
        for (int i = 0; i < 6 && status != 429; ++i)
            status = failFrom("198.51.100.7");
        ASSERT_EQ(status, 429);
        EXPECT_EQ(failFrom("198.51.100.8"), trusted ? 401 : 429);
    }
}

// Each instance keeps its own counts (in memory, not in the database): failures at one do
// not slow the sign-ins at another on the same database.
TEST(RequestIdentity, SignInThrottleIsKeptPerInstance)
{
    TestServer first;
    cmpserver::ServerOptions o;
    // Database, secret and data folder are those of the first server, so what differs between the
    // two is what each holds in memory.
    o.dbUrl = first.dbUrl();
    o.tokenSecret = TestServer::tokenSecret;
    o.dataDir = first.dir().string();
    o.threads = 2;
    o.log = [](const std::string&) {};
    // Declared after first and so destroyed before it: first's destructor removes the folder with
    // the database that both use.
    cmpserver::HttpServer second(o);
    second.start("127.0.0.1", 0);
    auto failAt = [](int port) {
        httplib::Client c("127.0.0.1", port);
        auto r = postJson(c, "/login",
                          json{{"operator", TestServer::op1}, {"password", "errada"}}.dump());
        return r ? r->status : 0;
    };
    int status = 0;
    for (int i = 0; i < 6 && status != 429; ++i)
        status = failAt(first.port());
    ASSERT_EQ(status, 429);
    EXPECT_EQ(failAt(second.port()), 401);
    // Asked again to show that the first server's hold had not simply run out before the second
    // was tried.
    EXPECT_EQ(failAt(first.port()), 429);
}

} // namespace
