// A PostgreSQL restart (what every security update does) under a served database: once
// /health says 200 again, every call and sign-in answers on its first try.
#include "platform/db/connection.h"
#include "platform/db/connection_pool.h"
#include "platform/db/demo_data.h"
#include "platform/db/schema.h"
#include "server/rules/dispatcher.h"
#include "server/transport/authenticator.h"
#include "server/transport/endpoints.h"
#include "server/transport/operators.h"
#include "server/transport/readiness.h"
#include "tests/support/pg_cluster.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>
#include <vector>

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;
using Internal::Request;
using Internal::Response;

TokenKey testKey()
{
    TokenKey k;
    k.fill(5);
    return k;
}

// The endpoints over a pool of several connections, as the transport runs them.
struct Served {
    static constexpr int poolSize = 4;
    // Members are built in the order they are declared, not in the order written here, so pool has
    // to stay declared above dispatcher and auth, whose constructors take it. readiness is given
    // the url and not the pool.
    explicit Served(const std::string& url)
        : pool(url, poolSize), dispatcher(pool),
          auth(pool, TokenSigner(testKey(), std::chrono::hours(1))),
          readiness(url, std::chrono::milliseconds(0))
    {
    }

    // Goes straight into route() with a hand-built request, so no socket or HTTP client stands
    // between the test and the endpoints. Until token is set the request carries no authorization,
    // which is how the first sign-in goes out.
    Response send(const std::string& method, const std::string& path, const json& body)
    {
        Request req;
        req.method = method;
        req.path = path;
        req.body = body.dump();
        req.peer = "127.0.0.1";
        if (!token.empty())
            req.authorization = "Bearer " + token;
        Internal::RequestLog log;
        return Internal::route({auth, dispatcher, readiness}, req, log);
    }
    Response health() { return send("GET", "/health", json::object()); }
    Response signIn() { return send("POST", "/login", {{"operator", "DEMO"}, {"password", "senha"}}); }
    Response call(const std::string& method, const json& args)
    {
        return send("POST", "/call",
                    {{"object", Dispatcher::objectName}, {"method", method}, {"args", args}});
    }

    hostfw::db::ConnectionPool pool;
    Dispatcher dispatcher;
    Authenticator auth;
    Internal::Readiness readiness;
    std::string token;
};

void expectAnswered(const Response& r, const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(r.status, 200) << r.body;
    const json body = json::parse(r.body, nullptr, false);
    // A call says ok, a sign-in gives its token, /health its status.
    EXPECT_TRUE(body.value("ok", false) || body.contains("token")
                || body.value("status", "") == "ok")
        << r.body;
}

const json readArgs = {"0001", "01", "2024"};
const json changeArgs = {"0003", "02", "2025-01-01", "2024-03-05", 12, "M"};

TEST(DatabaseRestart, EveryCallAfterHealthIsBackAnswersOnItsFirstTry)
{
    hostfw::test::OwnPgCluster cluster;
    if (cluster.url().empty())
        GTEST_SKIP() << cluster.unavailable();
    {
        // Tables first, then the rows, then the operator whose password signIn() sends. The block
        // closes before the pool is built, so this connection is not left open across the restart.
        auto c = hostfw::db::Connection::open(cluster.url());
        hostfw::db::migrate(*c);
        hostfw::db::loadDemoData(*c, hostfw::Date(2024, 3, 5));
        setOperator(*c, "DEMO", "Demonstração", "senha");
    }
    Served s(cluster.url());
    const Response signedIn = s.signIn();
    ASSERT_EQ(signedIn.status, 200) << signedIn.body;
    s.token = json::parse(signedIn.body).at("token").get<std::string>();
    {
        // Every connection of the pool opened and used, then idle, as on a busy server.
        std::vector<hostfw::db::ConnectionPool::Lease> held;
        // All the leases are held at once: taking and returning one at a time could give the same
        // connection four times and leave the others unopened. They go back together when held
        // leaves its scope.
        for (int i = 0; i < Served::poolSize; ++i) {
            held.push_back(s.pool.acquire());
            held.back()->select("SELECT 1");
        }
    }
    expectAnswered(s.health(), "health before");
    expectAnswered(s.call("GetCaleComp", readArgs), "read before");

    cluster.restart();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Response health = s.health();
    // Ends on the first 200 or after 30 seconds, so the assertion below has to tell the two apart.
    // From there on nothing is retried: a call that fails on a dead connection fails the test.
    while (health.status != 200 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        health = s.health();
    }
    ASSERT_EQ(health.status, 200) << health.body;

    // At once, so that the pool hands out several of its old connections.
    std::vector<Response> together(Served::poolSize);
    std::vector<std::thread> callers;
    // i is captured by value because the loop goes on changing it while the threads run. Each
    // thread writes its own element of a vector already at full size, so no lock is needed.
    for (int i = 0; i < Served::poolSize; ++i)
        callers.emplace_back([&, i] { together[i] = s.call("GetCaleComp", readArgs); });
    for (auto& t : callers)
        t.join();
    for (int i = 0; i < Served::poolSize; ++i)
        expectAnswered(together[i], "read together " + std::to_string(i));
    // Eight reads one after another, twice the pool's size, give connections the threads did not
    // use a chance to turn up.
    for (int i = 0; i < 2 * Served::poolSize; ++i)
        expectAnswered(s.call("GetCaleComp", readArgs), "read " + std::to_string(i));
    expectAnswered(s.call("CalculaEntregas", changeArgs), "change");
    expectAnswered(s.signIn(), "sign-in");
    expectAnswered(s.health(), "health after");
}

} // namespace

} // namespace cmpserver::testing
