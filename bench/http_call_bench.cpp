// GetCaleComp of a year over HTTP on loopback, against a bare cpp-httplib handler that answers
// the same bytes; then calls per second with 32 concurrent clients. SQLite, or the PostgreSQL
// cluster of HOSTFW_BENCH_PG_URL.
#include "bench/bench_support.h"

#include "platform/db/connection.h"
#include "platform/db/connection_pool.h"
#include "server/rules/dispatcher.h"
#include "server/transport/authenticator.h"
#include "server/transport/http_server.h"
#include "server/transport/token_secret.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <thread>

using cmpbench::Clock;
using nlohmann::json;

namespace {

constexpr int calls = 2000;
constexpr int clients = 32;
constexpr int callsPerClient = 200;

// The periodicity of branch 0001 with the most days this year.
std::string busiestPeriodicity(const std::string& url, long long& days)
{
    auto c = hostfw::db::Connection::open(url);
    const int year = hostfw::Date::today().year();
    const auto p = c->select("SELECT CDPERIENTR, COUNT(*) FROM CALECOMP WHERE CDFILIAL = '0001'"
                             " AND DTENTREGA BETWEEN :P_INI AND :P_FIM"
                             " GROUP BY CDPERIENTR ORDER BY 2 DESC",
                             hostfw::db::Params()
                                 .set("P_INI", hostfw::Date(year, 1, 1))
                                 .set("P_FIM", hostfw::Date(year, 12, 31)));
    days = p.rows.at(0).at(1).toInteger();
    return p.rows.at(0).at(0).toText();
}

std::vector<double> timeCalls(int port, const std::string& body, const std::string& token,
                              std::string* answer)
{
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    c.set_read_timeout(30);
    const httplib::Headers h{{"Authorization", "Bearer " + token}};
    std::vector<double> ms;
    for (int i = 0; i < calls; ++i) {
        const auto t = Clock::now();
        auto r = c.Post("/call", h, body, "application/json");
        ms.push_back(cmpbench::msSince(t));
        if (!r || r->status != 200) {
            std::fprintf(stderr, "call failed\n");
            std::exit(1);
        }
        if (answer && i == 0)
            *answer = r->body;
    }
    return ms;
}

double callsPerSecond(int port, const std::string& body, const std::string& token)
{
    std::atomic<int> failed{0};
    const auto t = Clock::now();
    std::vector<std::thread> threads;
    for (int k = 0; k < clients; ++k)
        threads.emplace_back([&] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);
            c.set_read_timeout(60);
            const httplib::Headers h{{"Authorization", "Bearer " + token}};
            for (int i = 0; i < callsPerClient; ++i) {
                auto r = c.Post("/call", h, body, "application/json");
                if (!r || r->status != 200) {
                    if (failed++ == 0)
                        std::fprintf(stderr, "first failure: %s\n",
                                     r ? std::to_string(r->status).c_str()
                                       : httplib::to_string(r.error()).c_str());
                }
            }
        });
    for (auto& th : threads)
        th.join();
    const double secs = cmpbench::msSince(t) / 1000;
    if (failed)
        std::fprintf(stderr, "%d calls failed\n", failed.load());
    return clients * callsPerClient / secs;
}

// What the per-call credential check costs: the token's signature alone against the
// signature and the operator's row (IDATIVO, NRGERACAO by primary key), as every call runs it.
void printCredentialCheckCost(cmpserver::HttpServer& server, const std::string& secret,
                              const std::string& token, double callMs)
{
    const cmpserver::TokenSigner signer(cmpserver::keyFromSecret(secret), std::chrono::hours(8));
    std::vector<double> signature;
    std::vector<double> full;
    for (int i = 0; i < calls; ++i) {
        auto t = Clock::now();
        if (signer.check(token).status != cmpserver::TokenSigner::Status::Valid)
            std::exit(1);
        signature.push_back(cmpbench::msSince(t));
        t = Clock::now();
        if (server.authenticator().check(token).status != cmpserver::TokenSigner::Status::Valid)
            std::exit(1);
        full.push_back(cmpbench::msSince(t));
    }
    const double without = cmpbench::median(signature);
    const double with = cmpbench::median(full);
    std::printf("  credential check per call: signature only %.4f ms, with the operator's row "
                "%.4f ms; adds %.4f ms to a call of %.3f ms (%.1f%%)\n",
                without, with, with - without, callMs, 100 * (with - without) / callMs);
}

} // namespace

int main()
{
    const std::string url = cmpbench::makeDemoDatabase("http");
    long long days = 0;
    const std::string peri = busiestPeriodicity(url, days);

    cmpserver::ServerOptions o;
    o.dbUrl = url;
    o.threads = clients + 8; // a kept-alive connection holds its thread
    const std::string secret = "benchmark secret, loopback only";
    o.tokenSecret = secret;
    o.log = [](const std::string&) {};
    cmpserver::HttpServer server(o);
    server.start("127.0.0.1", 0);
    const std::string token = server.authenticator().issueFor("DEMO").token;

    const std::string year = std::to_string(hostfw::Date::today().year());
    const std::string body = json{{"object", "Cmp01100.rdmCaleComp"},
                                  {"method", "GetCaleComp"},
                                  {"args", {"0001", peri, year}}}
                                 .dump();
    std::string answer;
    timeCalls(server.port(), body, token, &answer); // warm up
    const double served = cmpbench::median(timeCalls(server.port(), body, token, nullptr));

    httplib::Server bare;
    bare.set_tcp_nodelay(true); // as cmpserver does
    bare.set_keep_alive_max_count(1000);
    bare.new_task_queue = [] { return new httplib::ThreadPool(clients + 8); };
    bare.Post("/call", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(answer, "application/json; charset=utf-8");
    });
    const int barePort = bare.bind_to_any_port("127.0.0.1");
    std::thread bareThread([&] { bare.listen_after_bind(); });
    timeCalls(barePort, body, token, nullptr);
    const double baseline = cmpbench::median(timeCalls(barePort, body, token, nullptr));

    // The same call without HTTP (the text answer the transport sends): what the rules and
    // the database take.
    hostfw::db::ConnectionPool pool(url, 1);
    cmpserver::Dispatcher dispatcher(pool);
    std::vector<double> direct;
    const json callArgs = json::parse(body).at("args");
    for (int i = 0; i < calls; ++i) {
        const auto t = Clock::now();
        dispatcher.callText("DEMO", cmpserver::Dispatcher::objectName, "GetCaleComp", callArgs);
        direct.push_back(cmpbench::msSince(t));
    }
    const double inProcess = cmpbench::median(direct);

    const double cps = callsPerSecond(server.port(), body, token);
    const double bareCps = callsPerSecond(barePort, body, token);
    bare.stop();
    bareThread.join();

    std::printf("GetCaleComp of a year on %s: %lld days, answer %zu bytes, %d calls each\n",
                cmpbench::benchEngineName().c_str(), days, answer.size(), calls);
    std::printf("  cmpserver median %.3f ms, bare handler median %.3f ms, ratio %.2f "
                "(goal <= 1.5)\n",
                served, baseline, served / baseline);
    std::printf("  the same call in process (no HTTP) median %.3f ms; HTTP adds %.3f ms, "
                "ratio to in process + bare HTTP %.2f\n",
                inProcess, served - inProcess, served / (inProcess + baseline));
    std::printf("  %d concurrent clients: cmpserver %.0f calls/s, bare handler %.0f calls/s, "
                "ratio %.2f\n",
                clients, cps, bareCps, bareCps / cps);
    printCredentialCheckCost(server, secret, token, served);
    server.stop();
    return 0;
}
