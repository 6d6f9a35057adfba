// The transport under clients that misbehave or crowd it: pipelining, announced bodies past
// the limit, slow and silent connections, a full worker queue, many idle connections.
#include "platform/db/connection.h"
#include "server/transport/authenticator.h"
#include "tests/net/raw_http.h"
#include "tests/net/test_server.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using cmpserver::test::postRequest;
using cmpserver::test::RawConnection;
using cmpserver::test::TestServer;
using hostfw::test::waitFor;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

std::string callBody(const std::string& method, const json& args)
{
    return json{{"object", "Cmp01100.rdmCaleComp"}, {"method", method}, {"args", args}}.dump();
}

std::string tokenOf(TestServer& srv)
{
    return srv.server().authenticator().issueFor(TestServer::op1).token;
}

std::string yearCall(const std::string& token, const std::string& year)
{
    return postRequest("/call", callBody("GetCaleComp", {"0001", "01", year}), token);
}

// Until the server's gauge shows the value (the server needs metricsListen).
bool gaugeReaches(TestServer& srv, const std::string& series, double value)
{
    return waitFor([&] { return srv.metric(series) == value; });
}

const char* const callWorkersBusy = "cmpserver_workers_busy{pool=\"calls\"}";

} // namespace

TEST(HttpTransport, PipelinedRequestsAreAllAnsweredInOrder)
{
    TestServer srv;
    const std::string token = tokenOf(srv);
    RawConnection c(srv.port());
    ASSERT_TRUE(c.send(yearCall(token, "2024") + yearCall(token, "2025")
                       + yearCall(token, "2026")));
    for (const char* year : {"2024", "2025", "2026"}) {
        SCOPED_TRACE(year);
        const auto a = c.read(10s);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 200) << a->body;
        EXPECT_EQ(json::parse(a->body).at("args").at(2), year);
    }
}

TEST(HttpTransport, OversizedRequestsAreRefusedBeforeTheirBodyIsRead)
{
    cmpserver::ServerOptions o;
    o.maxBodyBytes = 4096;
    o.maxHeaderBytes = 2048;
    TestServer srv(o);
    struct Case {
        const char* name;
        std::string head;
        int status;
        const char* message;
    };
    const std::vector<Case> cases{
        {"announced body past the limit",
         "POST /call HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000\r\n\r\n", 413,
         "4096"},
        {"head past the limit",
         "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + std::string(4000, 'x')
             + "\r\n\r\n",
         431, "2048"},
        {"not HTTP", "HELLO THERE\r\n\r\n", 400, "malformada"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection conn(srv.port());
        ASSERT_TRUE(conn.send(c.head));
        // At once: well inside any read timeout, with the body never sent.
        const auto a = conn.read(3s);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, c.status);
        EXPECT_NE(a->body.find(c.message), std::string::npos) << a->body;
        EXPECT_TRUE(conn.closedWithin(5s));
    }
}

TEST(HttpTransport, SlowSilentAndIdleConnectionsAreClosedAtTheirDeadlines)
{
    cmpserver::ServerOptions o;
    o.requestTimeout = 1000ms;
    o.idleTimeout = 1500ms;
    TestServer srv(o);
    const auto start = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::steady_clock::now() - start; };

    // A head that trickles in, a line every 200 ms, never ending.
    RawConnection slow(srv.port());
    ASSERT_TRUE(slow.send("POST /call HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    bool slowClosed = false;
    for (int i = 0; i < 25 && !slowClosed; ++i) {
        slow.send("X-Slow: " + std::to_string(i) + "\r\n");
        slowClosed = slow.closedWithin(200ms);
    }
    EXPECT_TRUE(slowClosed);
    EXPECT_LT(since(), 3500ms);

    RawConnection silent(srv.port());
    EXPECT_TRUE(silent.closedWithin(4s));

    // A kept-alive connection lives through a short pause, and ends after the idle limit.
    RawConnection kept(srv.port());
    ASSERT_TRUE(kept.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(kept.read(3s));
    EXPECT_FALSE(kept.closedWithin(500ms));
    ASSERT_TRUE(kept.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const auto again = kept.read(3s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_TRUE(kept.closedWithin(5s));
}

TEST(HttpTransport, AFullWorkerQueueAnswers503WithRetryAfter)
{
    cmpserver::ServerOptions o;
    o.threads = 1;
    o.workerQueue = 1;
    o.metricsListen = "127.0.0.1:0";
    TestServer srv(o);
    const std::string token = tokenOf(srv);
    // Another writer holds SQLite's write lock: the one worker waits on it in a changing call.
    auto holder = hostfw::db::Connection::open(srv.dbUrl());
    auto lock = std::make_unique<hostfw::db::Transaction>(*holder);
    const std::string change =
        postRequest("/call", callBody("DelCaleCompDia", {"0001", "01", "2099-01-05"}), token);
    RawConnection running(srv.port());
    ASSERT_TRUE(running.send(change));
    ASSERT_TRUE(gaugeReaches(srv, callWorkersBusy, 1)) << "the worker never took the change";
    RawConnection queued(srv.port());
    ASSERT_TRUE(queued.send(change));
    ASSERT_TRUE(gaugeReaches(srv, "cmpserver_worker_queue_length{pool=\"calls\"}", 1));

    RawConnection refused(srv.port());
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(refused.send(postRequest("/call", callBody("GetAgruFili", json::array()), token)));
    const auto busy = refused.read(3s);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503);
    EXPECT_EQ(busy->headers.at("retry-after"), "1");
    EXPECT_FALSE(json::parse(busy->body).at("message").get<std::string>().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s); // not after the lock is gone

    // A calendar's read needs no worker: it is answered where it arrives, at once.
    RawConnection reader(srv.port());
    ASSERT_TRUE(reader.send(yearCall(token, "2024")));
    const auto year = reader.read(3s);
    ASSERT_TRUE(year);
    EXPECT_EQ(year->status, 200) << year->body;
    EXPECT_TRUE(json::parse(year->body).at("ok").get<bool>()) << year->body;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);

    lock.reset();
    for (RawConnection* c : {&running, &queued}) {
        const auto a = c->read(15s);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 200) << a->body;
    }
}

TEST(HttpTransport, BodiesOnTheirWayShareOneBudget)
{
    cmpserver::ServerOptions o;
    o.maxBodyBytes = 4096;
    o.maxBufferedBodyBytes = 10000;
    TestServer srv(o);
    const std::string token = tokenOf(srv);
    std::string body = callBody("GetAgruFili", json::array());
    body.resize(4000, ' ');
    const std::string request = postRequest("/call", body, token);
    const std::string head = request.substr(0, request.size() - body.size());

    // Two announced bodies that never come hold 8000 of the 10000 bytes: a whole request is
    // refused once the server has read both heads. One that comes first takes its share and
    // may leave the second head without: then the two are opened again.
    std::unique_ptr<RawConnection> first, second;
    std::optional<RawConnection::Answer> busy;
    ASSERT_TRUE(waitFor([&] {
        first = std::make_unique<RawConnection>(srv.port());
        second = std::make_unique<RawConnection>(srv.port());
        if (!first->send(head) || !second->send(head))
            return false;
        RawConnection third(srv.port());
        busy = third.send(request) ? third.read(5s) : std::nullopt;
        return busy && busy->status == 503;
    })) << "a third body was never refused";
    EXPECT_EQ(busy->headers.at("retry-after"), "1");

    first.reset(); // gone: its share is free again
    std::optional<RawConnection::Answer> served;
    EXPECT_TRUE(waitFor([&] {
        RawConnection fourth(srv.port());
        served = fourth.send(request) ? fourth.read(5s) : std::nullopt;
        return served && served->status == 200;
    })) << (served ? std::to_string(served->status) + " " + served->body : "no answer");
}

TEST(HttpTransport, StopLetsTheRunningRequestAnswer)
{
    cmpserver::ServerOptions o;
    o.metricsListen = "127.0.0.1:0";
    TestServer srv(o);
    const std::string token = tokenOf(srv);
    auto holder = hostfw::db::Connection::open(srv.dbUrl());
    auto lock = std::make_unique<hostfw::db::Transaction>(*holder);
    RawConnection running(srv.port());
    ASSERT_TRUE(running.send(
        postRequest("/call", callBody("DelCaleCompDia", {"0001", "01", "2099-01-05"}), token)));
    RawConnection idle(srv.port());
    ASSERT_TRUE(gaugeReaches(srv, callWorkersBusy, 1)) << "the worker never took the change";
    ASSERT_TRUE(gaugeReaches(srv, "cmpserver_open_connections", 2));
    std::thread stopper([&] { srv.server().stop(); });
    EXPECT_TRUE(idle.closedWithin(3s));
    lock.reset();
    const auto a = running.read(15s);
    stopper.join();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200) << a->body;
    EXPECT_EQ(a->headers.at("connection"), "close");
    EXPECT_FALSE(srv.server().running());
}

TEST(HttpTransport, SignInsAreThrottledByTheAddressTheyComeFrom)
{
    TestServer srv;
    auto login = [&](const std::string& from, const std::string& password) {
        RawConnection c(srv.port(), from);
        c.send(postRequest("/login",
                           json{{"operator", TestServer::op1}, {"password", password}}.dump()));
        const auto a = c.read(10s);
        return a ? a->status : 0;
    };
    // Someone at another machine guesses the operator's password...
    int status = 0;
    for (int i = 0; i < 6 && status != 429; ++i)
        status = login("127.0.0.2", "adivinhada");
    EXPECT_EQ(status, 429);
    EXPECT_EQ(login("127.0.0.2", TestServer::op1Password), 429);
    // ...and the operator at his own still signs in.
    EXPECT_EQ(login("127.0.0.1", TestServer::op1Password), 200);
}

// Many idle connections, heads that never end and clients that keep their connections and
// call every second: a new client is still answered at once. A responsiveness check, not a
// benchmark: the bound is generous against the milliseconds such a call takes.
TEST(HttpTransport, ANewClientIsServedBesideCrowdsOfIdleSlowAndBusyConnections)
{
    constexpr int idleCount = 1000;
    constexpr int slowCount = 64;
    constexpr int keptCount = 64;
    rlimit files {};
    getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t needed = 2 * (idleCount + slowCount + keptCount) + 512;
    if (files.rlim_cur < needed) {
        files.rlim_cur = std::min<rlim_t>(std::max<rlim_t>(files.rlim_max, 0), needed);
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < needed)
        GTEST_SKIP() << "needs " << needed << " open files, the limit here is "
                     << files.rlim_cur;

    TestServer srv;
    const std::string token = tokenOf(srv);
    std::vector<std::unique_ptr<RawConnection>> idle, slow, kept;
    for (int i = 0; i < idleCount; ++i)
        idle.push_back(std::make_unique<RawConnection>(srv.port()));
    for (int i = 0; i < slowCount; ++i) {
        slow.push_back(std::make_unique<RawConnection>(srv.port()));
        slow.back()->send("POST /call HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    for (int i = 0; i < keptCount; ++i) {
        kept.push_back(std::make_unique<RawConnection>(srv.port()));
        ASSERT_TRUE(kept.back()->send(yearCall(token, "2024")));
        ASSERT_TRUE(kept.back()->read(10s));
    }

    // The crowd keeps at it while the new clients come: a header line to each slow head and
    // a call on each kept connection, once a second, for at most 20 rounds or 30 seconds.
    std::atomic<bool> done{false};
    std::atomic<int> keptAnswered{0};
    const auto crowdEnd = std::chrono::steady_clock::now() + 30s;
    std::thread crowd([&] {
        for (int round = 0; round < 20 && !done; ++round) {
            for (auto& s : slow)
                s->send("X-Slow: " + std::to_string(round) + "\r\n");
            for (auto& k : kept) {
                if (std::chrono::steady_clock::now() > crowdEnd)
                    return;
                if (k->send(yearCall(token, "2025")) && k->read(2s))
                    ++keptAnswered;
            }
            for (int i = 0; i < 10 && !done; ++i)
                std::this_thread::sleep_for(100ms);
        }
    });

    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        RawConnection fresh(srv.port());
        ASSERT_TRUE(fresh.send(yearCall(token, "2024")));
        const auto a = fresh.read(5s);
        ms.push_back(std::chrono::duration<double, std::milli>(
                         std::chrono::steady_clock::now() - t0)
                         .count());
        ASSERT_TRUE(a) << "call " << i << " not answered";
        EXPECT_EQ(a->status, 200);
        std::this_thread::sleep_for(200ms);
    }
    done = true;
    crowd.join();
    std::sort(ms.begin(), ms.end());
    EXPECT_LT(ms[2], 100.0) << "median of five new clients' calls, in ms";
    EXPECT_GE(keptAnswered.load(), keptCount); // the kept clients were served meanwhile too
}

namespace {

std::string loginRequest()
{
    return postRequest("/login", json{{"operator", TestServer::op1},
                                      {"password", TestServer::op1Password}}
                                     .dump());
}

std::vector<std::unique_ptr<RawConnection>> sendSignIns(int port, int count)
{
    std::vector<std::unique_ptr<RawConnection>> crowd;
    for (int i = 0; i < count; ++i) {
        crowd.push_back(std::make_unique<RawConnection>(port));
        EXPECT_TRUE(crowd.back()->send(loginRequest()));
    }
    return crowd;
}

} // namespace

TEST(HttpTransport, QueuedSignInsLeaveTheWorkersToSignedInCalls)
{
    cmpserver::ServerOptions o;
    o.threads = 1;
    o.signInHashes = 1;
    TestServer srv(o);
    const std::string token = tokenOf(srv);
    auto crowd = sendSignIns(srv.port(), 8); // one hash after the other
    RawConnection call(srv.port());
    ASSERT_TRUE(call.send(yearCall(token, "2024")));
    const auto answered = call.read(15s);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200) << answered->body;
    // The call did not wait for the sign-ins sent before it: the last is still hashing.
    EXPECT_FALSE(crowd.back()->read(0ms));
    for (auto& c : crowd) {
        const auto a = c->read(30s);
        ASSERT_TRUE(a); // none dropped: each waits its turn
        EXPECT_EQ(a->status, 200) << a->body;
    }
}

TEST(HttpTransport, ASignInThatWaitsPastItsDeadlineIs503)
{
    cmpserver::ServerOptions o;
    o.signInHashes = 1;
    o.requestTimeout = 150ms; // shorter than the eight hashes in a row
    TestServer srv(o);
    auto crowd = sendSignIns(srv.port(), 8);
    int signedIn = 0;
    int busy = 0;
    for (auto& c : crowd) {
        const auto a = c->read(30s);
        ASSERT_TRUE(a);
        if (a->status == 200) {
            ++signedIn;
        } else {
            EXPECT_EQ(a->status, 503) << a->body;
            EXPECT_EQ(a->headers.at("retry-after"), "1");
            ++busy;
        }
    }
    EXPECT_GE(signedIn, 1); // the first never waits
    EXPECT_GE(busy, 1);
}
