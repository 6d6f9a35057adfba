// Two cmpserver processes on one PostgreSQL database behind a real HAProxy that checks
// /health: calls land on both, one instance killed mid-run is taken out, reads keep
// answering, and every change reported done is in the database exactly once.
#include "tests/e2e/cmpserver_process.h"
#include "tests/support/test_db.h"
#include "tests/support/haproxy.h"
#include "tests/support/calendar_delta.h"
#include "tests/support/wait_for.h"

#include "platform/core/date.h"
#include "platform/db/connection.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

namespace cmpserver::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The same text is fed to `add-operator` on standard input and later sent to `/login`, so the two
// steps cannot drift apart.
const char* const password = "senha do balanceamento";

json delta(const hostfw::Date& day)
{
    return json::array({hostfw::test::oneDayDelta("0003", "05", day)});
}

TEST(Balancer, TwoInstancesBehindHaproxyLoseNoChangeWhenOneIsKilled)
{
    if (const std::string reason = hostfw::test::unavailableReason(hostfw::db::Engine::PostgreSQL);
        !reason.empty())
        GTEST_SKIP() << reason;
    if (hostfw::test::haproxyPath().empty())
        GTEST_SKIP() << "haproxy is not installed (scripts/setup installs it)";

    const fs::path dir = fs::temp_directory_path() / ("cmp-lb-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string url = hostfw::test::freshDatabaseUrl(hostfw::db::Engine::PostgreSQL);
    ASSERT_EQ(runCmpserver({"demo", "--db", url}).exitCode, 0);
    ASSERT_EQ(runCmpserver({"add-operator", "--db", url, "--operator", "DEMO", "--name", "Demo"},
                           std::string(password) + "\n")
                  .exitCode,
              0);

    // The two share the token secret, so either accepts a sign-in made through the other.
    fs::create_directories(dir / "1");
    fs::create_directories(dir / "2");
    ::setenv("CMPSERVER_TOKEN_SECRET", "the secret both instances of the balancer test share", 1);
    const std::vector<std::string> args = {"--trusted-proxy", "127.0.0.1"};
    std::unique_ptr<ServeProcess> s1 = std::make_unique<ServeProcess>(url, dir / "1", args);
    ServeProcess s2(url, dir / "2", args);
    ::unsetenv("CMPSERVER_TOKEN_SECRET");

    const int port = hostfw::test::freeLoopbackPort();
    {
        std::ofstream cfg(dir / "haproxy.cfg");
        cfg << hostfw::test::haproxyConfig(port, s1->port(), s2.port());
    }
    hostfw::test::Haproxy balancer(dir / "haproxy.cfg", dir / "haproxy.log");
    auto client = [port] {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_connection_timeout(2);
        c->set_read_timeout(10);
        return c;
    };
    auto main = client();
    std::string token;
    for (int i = 0; i < 100 && token.empty(); ++i) {
        auto r = main->Post("/login", json{{"operator", "DEMO"}, {"password", password}}.dump(),
                            "application/json");
        if (r && r->status == 200)
            token = json::parse(r->body).at("token").get<std::string>();
        else
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(token.empty()) << "no sign-in through the balancer";
    const httplib::Headers auth{{"Authorization", "Bearer " + token}};
    const std::string year = std::to_string(hostfw::Date::today().year());
    const std::string read = json{{"object", "Cmp01100.rdmCaleComp"},
                                  {"method", "GetCaleComp"},
                                  {"args", {"0003", "01", year}}}
                                 .dump();

    // Calls land on both: the balancer's request ids turn up in both instances' logs.
    std::vector<std::string> ids;
    for (int i = 0; i < 8; ++i) {
        auto r = main->Post("/call", auth, read, "application/json");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        ids.push_back(r->get_header_value("X-Request-Id"));
    }
    auto served = [&](ServeProcess& s) {
        int n = 0;
        for (const std::string& id : ids)
            n += s.log().find("id=" + id + " client=127.0.0.1 POST /call") != std::string::npos;
        return n;
    };
    // A request's line is written once its answer has gone out: it may trail the answer.
    hostfw::test::waitFor(
        [&] { return served(*s1) + served(s2) == static_cast<int>(ids.size()); });
    EXPECT_GT(served(*s1), 0);
    EXPECT_GT(served(s2), 0);
    EXPECT_EQ(served(*s1) + served(s2), static_cast<int>(ids.size()));

    // Reads and writes while the first instance is killed.
    std::atomic<bool> stop{false};
    std::atomic<bool> killed{false};
    std::atomic<int> readsOk{0}, readsAfterKill{0}, readsFailed{0};
    std::mutex m;
    std::vector<std::pair<hostfw::Date, std::string>> writes; // day, "ok" or the failure
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            auto c = client();
            while (!stop) {
                auto r = c->Post("/call", auth, read, "application/json");
                if (r && r->status == 200 && json::parse(r->body).value("ok", false)) {
                    ++readsOk;
                    readsAfterKill += killed ? 1 : 0;
                } else {
                    ++readsFailed;
                }
            }
        });
    threads.emplace_back([&] {
        auto c = client();
        for (int i = 1; !stop; ++i) {
            const hostfw::Date day = hostfw::Date::today().addDays(i);
            const std::string body = json{{"object", "Cmp01100.rdmCaleComp"},
                                          {"method", "SetCaleComp"},
                                          {"args", delta(day)}}
                                         .dump();
            // As erphost does: one key per change, and one resend on a new connection when
            // the answer is lost (the balancer closes the connection of a server that died
            // mid-request without a word).
            httplib::Headers keyed = auth;
            keyed.emplace("Idempotency-Key", "balancer-write-" + std::to_string(i));
            auto r = c->Post("/call", keyed, body, "application/json");
            if (!r) {
                c = client();
                r = c->Post("/call", keyed, body, "application/json");
            }
            std::string outcome;
            if (!r) {
                outcome = "no answer: " + httplib::to_string(r.error());
            } else {
                const json b = json::parse(r->body, nullptr, false);
                outcome = r->status == 200 && b.value("ok", false)
                              ? "ok"
                              : std::to_string(r->status) + " " + b.value("message", r->body);
            }
            std::lock_guard lock(m);
            writes.emplace_back(day, outcome);
        }
    });
    std::this_thread::sleep_for(1s);
    s1->kill(SIGKILL);
    killed = true;
    std::this_thread::sleep_for(2s);
    stop = true;
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(readsFailed.load(), 0);
    EXPECT_GT(readsAfterKill.load(), 10);
    EXPECT_GT(readsOk.load(), 0);
    auto db = hostfw::db::Connection::open(url);
    int ok = 0;
    for (const auto& [day, outcome] : writes) {
        SCOPED_TRACE(day.iso() + ": " + outcome);
        const long long rows =
            db->select("SELECT COUNT(*) AS N FROM CALECOMP WHERE CDFILIAL = '0003' AND "
                       "CDPERIENTR = '05' AND DTENTREGA = :D",
                       hostfw::db::Params().set("D", day))
                .rows.at(0).at(0).toInteger();
        if (outcome == "ok") {
            ++ok;
            EXPECT_EQ(rows, 1);
        } else {
            // A change refused on its way (the balancer had no server for a moment) is not
            // there twice; with its key resent it always gets an answer.
            EXPECT_LE(rows, 1);
            EXPECT_EQ(outcome.find("no answer"), std::string::npos);
        }
    }
    EXPECT_GT(ok, 10);
    std::cout << "balancer run: reads " << readsOk << " ok (" << readsAfterKill
              << " after the kill), " << readsFailed << " failed; writes " << ok << " ok of "
              << writes.size() << "\n";
    const auto doubled = db->select("SELECT CDFILIAL, CDPERIENTR, DTENTREGA FROM CALECOMP "
                                    "GROUP BY CDFILIAL, CDPERIENTR, DTENTREGA HAVING COUNT(*) > 1");
    EXPECT_TRUE(doubled.rows.empty());
    // The survivor still answers through the balancer.
    auto r = main->Post("/call", auth, read, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
} // namespace cmpserver::test
