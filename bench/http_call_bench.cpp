// GetCaleComp of a year over HTTP on loopback: cmpserver with its answer cache and without it,
// each next to the machine's floor, a bare cpp-httplib handler answering the same bytes, and
// next to that handler asking the database one statement first (what any answer checked
// against the database pays), measured in the same run: one call at a time, then 32 clients
// at once (connected before the clock starts). On SQLite, and on PostgreSQL when
// HOSTFW_TEST_PG_URL (or HOSTFW_BENCH_PG_URL) names a cluster. Every timed answer is checked
// byte for byte. The figures against nginx driven by wrk: bench/http_floor.py.
//   http_call_bench              the figures on the demo database (12 branches)
//   http_call_bench --scale      single calls with 12, 1,000 and 5,000 branches, each with a
//                                year of calendars
#include "bench/bench_support.h"

#include "platform/db/connection.h"
#include "platform/db/connection_pool.h"
#include "server/rules/dispatcher.h"
#include "server/transport/authenticator.h"
#include "server/transport/http_server.h"
#include "server/transport/token_secret.h"

#include <sys/socket.h>

// cpp-httplib listens with a backlog of 5 by default: a burst of clients would be dropped and
// retried a second later, which measures the retry, not the server.
#define CPPHTTPLIB_LISTEN_BACKLOG SOMAXCONN
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

using cmpbench::Clock;
using nlohmann::json;

namespace {

constexpr int rounds = 5;
constexpr int callsPerRound = 400;
constexpr int clients = 32;
constexpr int callsPerClient = 300;

const char* pgClusterUrl()
{
    for (const char* name : {"HOSTFW_TEST_PG_URL", "HOSTFW_BENCH_PG_URL"}) {
        const char* url = std::getenv(name);
        if (url && *url)
            return url;
    }
    return nullptr;
}

// makeDemoDatabase puts its database on the cluster of HOSTFW_BENCH_PG_URL, else on SQLite.
void chooseEngine(const char* pgUrl)
{
    if (pgUrl)
        ::setenv("HOSTFW_BENCH_PG_URL", pgUrl, 1);
    else
        ::unsetenv("HOSTFW_BENCH_PG_URL");
}

// Branches B000, B001, ... up to `total` in all, each with the calendars of branch 0001 and its
// version row, as a database of that many branches would hold them.
void growTo(const std::string& url, int total)
{
    auto c = hostfw::db::Connection::open(url);
    hostfw::db::Transaction tx(*c);
    const int have = static_cast<int>(c->select("SELECT COUNT(*) FROM FILIAL").rows.at(0).at(0)
                                          .toInteger());
    const hostfw::Date jan1(hostfw::Date::today().year(), 1, 1);
    const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; i < total - have; ++i) {
        // "B" and three base-36 digits: codes are four characters.
        const std::string code{'B', digits[i / 1296 % 36], digits[i / 36 % 36], digits[i % 36]};
        c->execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, IDCNTRRESC, DTPROC)"
                   " VALUES (:C, :N, 'N', :D)",
                   hostfw::db::Params().set("C", code).set("N", code).set("D", jan1));
    }
    c->execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT, IDORIGEM,"
               " DTORIGEM) SELECT F.CDFILIAL, C.CDPERIENTR, C.DTENTREGA, C.DTANTPROXENT,"
               " C.IDORIGEM, C.DTORIGEM FROM FILIAL F, CALECOMP C"
               " WHERE F.CDFILIAL LIKE 'B%' AND C.CDFILIAL = '0001'");
    c->execute("INSERT INTO CALEVERS (CDFILIAL, NRVERSAO) SELECT CDFILIAL, 0 FROM FILIAL"
               " WHERE CDFILIAL LIKE 'B%' ON CONFLICT (CDFILIAL) DO NOTHING");
    tx.commit();
    if (c->engine() == hostfw::db::Engine::PostgreSQL)
        c->executeScript("ANALYZE");
}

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

std::unique_ptr<httplib::Client> connect(int port)
{
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    c->set_read_timeout(60);
    return c;
}

struct Call {
    std::string body;
    httplib::Headers headers;
    const char* path = "/call"; // a GET when there is no body
    const std::string* expected = nullptr; // the answer every target must give
};

struct Target {
    const char* name;
    int port;
    const Call* call = nullptr; // else the call all targets make
};

httplib::Result send(httplib::Client& c, const Call& call)
{
    return call.body.empty() ? c.Get(call.path, call.headers)
                             : c.Post(call.path, call.headers, call.body, "application/json");
}

// Every timed answer is checked: the status, and the body byte for byte against the one
// taken before the clock started (a wrong answer fast is no figure).
void check(const httplib::Result& r, const std::string& expected)
{
    if (!r || r->status != 200) {
        std::fprintf(stderr, "call failed: %s\n",
                     r ? std::to_string(r->status).c_str() : httplib::to_string(r.error()).c_str());
        std::exit(1);
    }
    if (r->body != expected) {
        std::fprintf(stderr, "a timed answer differs from the expected one (%zu bytes, not %zu)\n",
                     r->body.size(), expected.size());
        std::exit(1);
    }
}

// An untimed call whose answer is the expected one from then on.
std::string answerOf(httplib::Client& c, const Call& call)
{
    auto r = send(c, call);
    if (!r || r->status != 200) {
        std::fprintf(stderr, "call failed: %s\n",
                     r ? std::to_string(r->status).c_str() : httplib::to_string(r.error()).c_str());
        std::exit(1);
    }
    return r->body;
}

// Median milliseconds of one call at a time, for each target; the targets take turns, round
// after round, so that a noisy moment of the machine falls on all of them alike.
std::vector<double> singleCalls(const std::vector<Target>& targets, const Call& call)
{
    std::vector<std::unique_ptr<httplib::Client>> conns;
    for (const Target& t : targets) {
        conns.push_back(connect(t.port));
        const Call& c = t.call ? *t.call : call;
        for (int i = 0; i < 200; ++i) // warm up: connection, statements, cache
            check(send(*conns.back(), c), *c.expected);
    }
    std::vector<std::vector<double>> ms(targets.size());
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < targets.size(); ++k) {
            const Call& c = targets[k].call ? *targets[k].call : call;
            for (int i = 0; i < callsPerRound; ++i) {
                const auto t = Clock::now();
                const auto answer = send(*conns[k], c);
                ms[k].push_back(cmpbench::msSince(t));
                check(answer, *c.expected); // outside the timed span
            }
        }
    }
    std::vector<double> medians;
    for (auto& v : ms)
        medians.push_back(cmpbench::median(v));
    return medians;
}

// Calls per second of 32 clients at once. Every client connects and makes one call before the
// clock starts.
double callsPerSecond(int port, const Call& call)
{
    std::vector<std::unique_ptr<httplib::Client>> conns;
    for (int k = 0; k < clients; ++k) {
        conns.push_back(connect(port));
        check(send(*conns.back(), call), *call.expected);
    }
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int k = 0; k < clients; ++k)
        threads.emplace_back([&, k] {
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            // Checked as it comes: a comparison of a few kilobytes beside a round trip.
            for (int i = 0; i < callsPerClient; ++i)
                check(send(*conns[k], call), *call.expected);
        });
    while (ready.load() < clients)
        std::this_thread::yield();
    const auto t = Clock::now();
    go = true;
    for (auto& th : threads)
        th.join();
    return clients * callsPerClient / (cmpbench::msSince(t) / 1000);
}

// One engine's database of `branches` branches (0: the demo's own) with a server that caches,
// one that does not, and the bare handler.
struct Setup {
    std::string url;
    long long days = 0;
    Call call;
    std::string answer;
    // What the transport costs alone: a request answered without any work.
    Call live{{}, {}, "/health/live"};
    std::string liveAnswer;
    // The floor of any answer that must be checked against the database: the bare handler
    // with one statement by key on a kept connection (the branch's version), one round trip.
    Call asking;
    std::unique_ptr<hostfw::db::ConnectionPool> askPool;
    static constexpr const char* secret = "benchmark secret, loopback only";
    std::string token;
    std::unique_ptr<cmpserver::HttpServer> cached;
    std::unique_ptr<cmpserver::HttpServer> uncached;
    httplib::Server bare;
    int barePort = 0;
    std::thread bareThread;

    Setup(const char* pgUrl, int branches)
    {
        // The engine named explicitly: the one-argument form takes any cluster the
        // environment names, which would put the SQLite figures on PostgreSQL.
        chooseEngine(pgUrl);
        url = cmpbench::makeDemoDatabase("http", pgUrl ? hostfw::db::Engine::PostgreSQL
                                                       : hostfw::db::Engine::SQLite);
        if (branches > 0)
            growTo(url, branches);
        const std::string peri = busiestPeriodicity(url, days);
        cached = start(64u << 20);
        uncached = start(0);
        token = cached->authenticator().issueFor("DEMO").token;
        call.headers = {{"Authorization", "Bearer " + token}};
        call.body = json{{"object", cmpserver::Dispatcher::objectName},
                         {"method", "GetCaleComp"},
                         {"args", {"0001", peri, std::to_string(hostfw::Date::today().year())}}}
                        .dump();
        answer = answerOf(*connect(cached->port()), call);
        call.expected = &answer;
        const std::string again = answerOf(*connect(uncached->port()), call);
        if (again != answer) {
            std::fprintf(stderr, "the cached and the uncached answers differ\n");
            std::exit(1);
        }

        bare.set_tcp_nodelay(true); // as cmpserver does
        bare.set_keep_alive_max_count(100000);
        bare.new_task_queue = [] { return new httplib::ThreadPool(clients + 8); };
        bare.Post("/call", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(answer, "application/json; charset=utf-8");
        });
        askPool = std::make_unique<hostfw::db::ConnectionPool>(url, clients + 8);
        asking = call;
        asking.path = "/asking";
        bare.Post(asking.path, [this](const httplib::Request&, httplib::Response& res) {
            auto lease = askPool->acquire();
            const auto version = lease->select("SELECT NRVERSAO FROM CALEVERS"
                                               " WHERE CDFILIAL = :C",
                                               hostfw::db::Params().set("C", "0001"));
            if (version.rows.size() != 1)
                std::exit(1);
            res.set_content(answer, "application/json; charset=utf-8");
        });
        liveAnswer = answerOf(*connect(cached->port()), live);
        live.expected = &liveAnswer;
        bare.Get(live.path, [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(liveAnswer, "application/json; charset=utf-8");
        });
        barePort = bare.bind_to_any_port("127.0.0.1");
        bareThread = std::thread([this] { bare.listen_after_bind(); });
        while (!bare.is_running())
            std::this_thread::yield();
    }
    ~Setup()
    {
        bare.stop();
        bareThread.join();
        cached->stop();
        uncached->stop();
        // Nothing may hold the database when it goes: --scale makes one for each size.
        askPool.reset();
        cached.reset();
        uncached.reset();
        cmpbench::removeDemoDatabase(url);
    }

    std::unique_ptr<cmpserver::HttpServer> start(std::size_t cacheBytes)
    {
        cmpserver::ServerOptions o;
        o.dbUrl = url;
        o.threads = clients + 8;
        o.tokenSecret = secret;
        o.answerCacheBytes = cacheBytes;
        o.log = [](const std::string&) {};
        auto s = std::make_unique<cmpserver::HttpServer>(o);
        s->start("127.0.0.1", 0);
        return s;
    }
};

// Median milliseconds of the call's work without HTTP (the text the transport sends), through
// a dispatcher with the cache and one without.
std::pair<double, double> inProcess(const Setup& s)
{
    hostfw::db::ConnectionPool pool(s.url, 1);
    cmpserver::Dispatcher cached(pool, 64u << 20);
    cmpserver::Dispatcher uncached(pool, 0);
    const json args = json::parse(s.call.body).at("args");
    std::vector<double> a;
    std::vector<double> b;
    for (int i = 0; i < rounds * callsPerRound; ++i) {
        auto t = Clock::now();
        cached.callText("DEMO", cmpserver::Dispatcher::objectName, "GetCaleComp", args);
        a.push_back(cmpbench::msSince(t));
        t = Clock::now();
        uncached.callText("DEMO", cmpserver::Dispatcher::objectName, "GetCaleComp", args);
        b.push_back(cmpbench::msSince(t));
    }
    return {cmpbench::median(a), cmpbench::median(b)};
}

// The access statement of a calendar read, as the server runs it (the operator's row joined
// to the branch's), and the same statement without the operator's row: what that row adds.
const char* const accessWithOperator =
    "SELECT (SELECT IDRESTRFILIOPER FROM PARAMGERAL LIMIT 1) AS IDRESTRFILIOPER,"
    " (SELECT COUNT(*) FROM FILIOPER WHERE CDFILIAL = :P_CDFILIAL"
    " AND CDOPERADOR = :P_CDOPERADOR) AS NRACESSO,"
    " (SELECT NRVERSAO FROM CALEVERS WHERE CDFILIAL = :P_CDFILIAL) AS NRVERSAO,"
    " F.CDFILIAL, F.NMFILIAL, F.IDCNTRRESC, F.DTPROC, O.IDATIVO, O.NRGERACAO"
    " FROM (SELECT 1 AS UM) U LEFT JOIN FILIAL F ON F.CDFILIAL = :P_CDFILIAL"
    " LEFT JOIN OPERADOR O ON O.CDOPERADOR = :P_CDOPERADOR";
const char* const accessWithoutOperator =
    "SELECT (SELECT IDRESTRFILIOPER FROM PARAMGERAL LIMIT 1) AS IDRESTRFILIOPER,"
    " (SELECT COUNT(*) FROM FILIOPER WHERE CDFILIAL = :P_CDFILIAL"
    " AND CDOPERADOR = :P_CDOPERADOR) AS NRACESSO,"
    " (SELECT NRVERSAO FROM CALEVERS WHERE CDFILIAL = :P_CDFILIAL) AS NRVERSAO,"
    " F.CDFILIAL, F.NMFILIAL, F.IDCNTRRESC, F.DTPROC"
    " FROM (SELECT 1 AS UM) U LEFT JOIN FILIAL F ON F.CDFILIAL = :P_CDFILIAL";

// What the per-call credential check costs: the token's signature, and the operator's row
// (IDATIVO, NRGERACAO by primary key), the statement with it against the statement without
// it, taken in turns on one connection.
void printCredentialCheckCost(const Setup& s, const std::string& token, double callMs)
{
    const cmpserver::TokenSigner signer(cmpserver::keyFromSecret(Setup::secret),
                                        std::chrono::hours(8));
    auto c = hostfw::db::Connection::open(s.url);
    const auto params = hostfw::db::Params().set("P_CDFILIAL", "0001").set("P_CDOPERADOR", "DEMO");
    const auto access = [&](const char* sql, std::size_t columns) {
        const auto t = Clock::now();
        const auto p = c->select(sql, params);
        const double ms = cmpbench::msSince(t);
        // One row, the branch found, and (with the join) the operator active.
        if (p.rows.size() != 1 || p.rows[0].size() != columns || p.rows[0][3].isEmpty()
            || (columns == 9 && p.rows[0][7].toText() != "S")) {
            std::fprintf(stderr, "the access statement did not read the branch and operator\n");
            std::exit(1);
        }
        return ms;
    };
    for (int i = 0; i < 200; ++i) { // warm up: both statements prepared and their pages read
        access(accessWithOperator, 9);
        access(accessWithoutOperator, 7);
    }
    std::vector<double> signature;
    std::vector<double> with;
    std::vector<double> without;
    for (int i = 0; i < rounds * callsPerRound; ++i) {
        auto t = Clock::now();
        if (signer.check(token).status != cmpserver::TokenSigner::Status::Valid)
            std::exit(1);
        signature.push_back(cmpbench::msSince(t));
        with.push_back(access(accessWithOperator, 9));
        without.push_back(access(accessWithoutOperator, 7));
    }
    const double sig = cmpbench::median(signature);
    const double row = cmpbench::median(with) - cmpbench::median(without);
    std::printf("  credential check per call: signature %.4f ms, the operator's row %.4f ms"
                " (access statement with it %.4f, without %.4f); adds %.4f ms to a call of"
                " %.3f ms (%.1f%%)\n",
                sig, row, cmpbench::median(with), cmpbench::median(without), sig + row, callMs,
                100 * (sig + row) / callMs);
}

void figures(const char* pgUrl)
{
    Setup s(pgUrl, 0);
    const bool sqlite = pgUrl == nullptr;
    std::printf("GetCaleComp of a year on %s: %lld days, answer %zu bytes\n",
                sqlite ? "SQLite" : "PostgreSQL", s.days, s.answer.size());
    const auto ms = singleCalls({{"bare", s.barePort},
                                 {"cached", s.cached->port()},
                                 {"uncached", s.uncached->port()},
                                 {"asking", s.barePort, &s.asking}},
                                s.call);
    const double asking = ms[3];
    std::printf("  one call at a time, median of %d: bare handler %.3f ms; asking the database"
                " once (one SELECT by key) %.3f ms\n",
                rounds * callsPerRound, ms[0], asking);
    std::printf("    cached   %.3f ms, ratio %.2f (goal <= %.1f), to the asking floor %.2f\n",
                ms[1], ms[1] / ms[0], sqlite ? 1.4 : 2.0, ms[1] / asking);
    std::printf("    uncached %.3f ms, ratio %.2f (goal <= 2.0), to the asking floor %.2f\n",
                ms[2], ms[2] / ms[0], ms[2] / asking);
    const auto transport = singleCalls({{"bare", s.barePort}, {"cmpserver", s.cached->port()}},
                                       s.live);
    std::printf("  the transport alone (GET /health/live, %zu bytes): bare handler %.3f ms,"
                " cmpserver %.3f ms, ratio %.2f\n",
                s.liveAnswer.size(), transport[0], transport[1], transport[1] / transport[0]);
    const auto [cachedWork, uncachedWork] = inProcess(s);
    std::printf("  the same call in process (no HTTP): cached %.3f ms, uncached %.3f ms\n",
                cachedWork, uncachedWork);
    const double bare = callsPerSecond(s.barePort, s.call);
    const double cached = callsPerSecond(s.cached->port(), s.call);
    const double uncached = callsPerSecond(s.uncached->port(), s.call);
    std::printf("  %d clients at once: bare handler %.0f calls/s\n", clients, bare);
    std::printf("    cached   %.0f calls/s, bare / cmpserver %.2f\n", cached, bare / cached);
    std::printf("    uncached %.0f calls/s, bare / cmpserver %.2f\n", uncached, bare / uncached);
    printCredentialCheckCost(s, s.token, ms[2]);
}

void scale(const char* pgUrl)
{
    std::printf("GetCaleComp of a year on %s by branches in the database, one call at a time\n",
                pgUrl ? "PostgreSQL" : "SQLite");
    for (const int branches : {0, 1000, 5000}) {
        Setup s(pgUrl, branches);
        const auto ms = singleCalls({{"bare", s.barePort},
                                     {"cached", s.cached->port()},
                                     {"uncached", s.uncached->port()}},
                                    s.call);
        std::printf("  %5d branches: bare %.3f ms, cached %.3f ms (ratio %.2f), uncached %.3f ms"
                    " (ratio %.2f)\n",
                    branches ? branches : 12, ms[0], ms[1], ms[1] / ms[0], ms[2],
                    ms[2] / ms[0]);
    }
}


} // namespace

int main(int argc, char** argv)
{
    const bool scaleMode = argc > 1 && std::strcmp(argv[1], "--scale") == 0;
    if (argc > 1 && !scaleMode) {
        std::fprintf(stderr, "uso: http_call_bench [--scale]\n");
        return 2;
    }
    std::vector<const char*> engines{nullptr}; // SQLite
    if (const char* pg = pgClusterUrl())
        engines.push_back(pg);
    for (const char* engine : engines) {
        if (scaleMode)
            scale(engine);
        else
            figures(engine);
    }
    return 0;
}
