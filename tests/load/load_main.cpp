// The load and attack run: a real cmpserver on loopback over a demo database of each engine,
// a crowd of clients changing and reading overlapping branches for a bounded time, then the
// figures and the checks of what the database holds. Exit status 1 when a check fails.
//
//   load_attack [--seconds 20] [--clients 48] [--engine sqlite|postgresql|both]
//               [--pause-after-503 MS] [--keys on]
//   load_attack --sign-ins 64 [--engine ...]
//
// The second form measures instead the server's peak memory while that many clients sign in
// at once (against its idle size), and a signed-in operator's calls meanwhile.
//
// PostgreSQL runs when HOSTFW_TEST_PG_URL names a cluster (scripts/pg-test-cluster), on a
// fresh database of it; or, when HOSTFW_LOAD_PG_URL names an empty database, on that one as
// it is (scripts/failover-test: several hosts, and the crowd goes on through a failover).

#include "platform/core/date.h"
#include "tests/e2e/cmpserver_process.h"
#include "tests/load/checks.h"
#include "tests/load/sign_in_flood.h"
#include "tests/support/test_db.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using cmpserver::load::Plan;
using hostfw::db::Engine;

const char* const password = "senha da carga";

struct Options {
    double seconds = 20;
    int clients = 48;
    int signIns = 0; // > 0: the sign-in flood instead of the crowd
    int pauseAfter503Ms = 0;
    bool keys = false;
    std::vector<Engine> engines{Engine::SQLite, Engine::PostgreSQL};
};

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--seconds")
            o.seconds = std::clamp(std::atof(value.c_str()), 0.5, 600.0);
        else if (name == "--clients")
            o.clients = std::clamp(std::atoi(value.c_str()), 1, 256);
        else if (name == "--pause-after-503")
            o.pauseAfter503Ms = std::clamp(std::atoi(value.c_str()), 0, 10000);
        else if (name == "--keys")
            o.keys = value == "on"; // "off" or anything else: none
        else if (name == "--sign-ins")
            o.signIns = std::clamp(std::atoi(value.c_str()), 1, 512);
        else if (name == "--engine" && value == "sqlite")
            o.engines = {Engine::SQLite};
        else if (name == "--engine" && value == "postgresql")
            o.engines = {Engine::PostgreSQL};
        else if (name != "--engine" || value != "both")
            throw std::runtime_error("unknown argument " + name + " " + value);
    }
    return o;
}

void require(const cmpserver::test::ProcessResult& r, const std::string& what)
{
    if (r.exitCode != 0)
        throw std::runtime_error(what + " failed: " + r.err);
}

// The size of SQLite's write-ahead log beside the database, sampled every second while the
// crowd runs: readers that never pause must not keep it growing.
class LogSampler {
public:
    explicit LogSampler(const std::string& url)
    {
        if (url.rfind("sqlite:", 0) != 0)
            return;
        m_path = url.substr(7) + "-wal";
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            do {
                sample();
            } while (!m_done.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; }));
            sample();
        });
    }
    ~LogSampler() { stop(); }
    LogSampler(const LogSampler&) = delete;
    LogSampler& operator=(const LogSampler&) = delete;

    // After the crowd: the line to print, empty for a database that has no such log.
    std::string stop()
    {
        if (!m_thread.joinable())
            return {};
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_done.notify_all();
        m_thread.join();
        const auto mb = [](std::uintmax_t bytes) {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
            return std::string(text);
        };
        return "write-ahead log: peak " + mb(m_peak) + " MB, at the end " + mb(m_last)
               + " MB (sampled every second, " + std::to_string(m_samples) + " samples)";
    }

private:
    void sample()
    {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(m_path, ec);
        m_last = ec ? 0 : size;
        m_peak = std::max(m_peak, m_last);
        ++m_samples;
    }

    fs::path m_path;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    std::uintmax_t m_peak = 0;
    std::uintmax_t m_last = 0;
    int m_samples = 0;
    std::thread m_thread;
};

// The crowd of changing and reading clients, then the checks of what the database holds.
bool crowdOn(const char* name, const std::string& url, cmpserver::test::ServeProcess& server,
             const std::string& token, const Options& o)
{
    Plan plan;
    plan.port = server.port();
    plan.token = token;
    plan.clients = o.clients;
    plan.seconds = o.seconds;
    plan.year = hostfw::Date::today().year() + 1;
    plan.pauseAfterUnavailableMs = o.pauseAfter503Ms;
    plan.keys = o.keys;
    // Flushed: a script that breaks something under load waits for this line.
    std::cout << name << ": crowd running" << std::endl;
    LogSampler log(url);
    const auto outcome = cmpserver::load::runCrowd(plan);
    const std::string logLine = log.stop();
    std::cout << name << ", " << o.clients << " clients:\n";
    for (const std::string& line : cmpserver::load::figures(outcome))
        std::cout << "  " << line << '\n';
    if (!logLine.empty())
        std::cout << "  " << logLine << '\n';
    std::vector<std::string> notes;
    const auto wrong = cmpserver::load::check(outcome, url, plan.year, notes);
    for (const std::string& line : notes)
        std::cout << "  " << line << '\n';
    for (const std::string& line : wrong)
        std::cout << "  FAILED: " << line << '\n';
    if (wrong.empty())
        std::cout << "  checks: no HTTP 500, every refusal with a message, no day twice,"
                     " DTANTPROXENT right, hand days as acknowledged ("
                  << outcome.expected.size() << " days), no acknowledged change lost or"
                     " applied twice\n";
    return wrong.empty();
}

// Everyone signs in at once: the server's memory against its idle size.
bool floodOn(const char* name, cmpserver::test::ServeProcess& server, const std::string& token,
             const Options& o)
{
    cmpserver::load::FloodPlan flood;
    flood.port = server.port();
    flood.pid = server.pid();
    flood.clients = o.signIns;
    flood.operatorCode = "DEMO";
    flood.password = password;
    flood.token = token;
    const auto outcome = cmpserver::load::runSignInFlood(flood);
    std::cout << name << ":\n";
    for (const std::string& line : cmpserver::load::figures(outcome, o.signIns))
        std::cout << "  " << line << '\n';
    if (outcome.signedIn == o.signIns)
        return true;
    std::cout << "  FAILED: " << o.signIns - outcome.signedIn << " sign-ins not answered 200\n";
    return false;
}

// True when every check held.
bool runOn(Engine engine, const Options& o)
{
    const char* name = engine == Engine::SQLite ? "SQLite" : "PostgreSQL";
    const char* given = engine == Engine::PostgreSQL ? std::getenv("HOSTFW_LOAD_PG_URL") : nullptr;
    if (const std::string why = given ? "" : hostfw::test::unavailableReason(engine);
        !why.empty()) {
        std::cout << name << ": skipped (" << why << ")\n";
        return true;
    }
    const fs::path dir = fs::temp_directory_path()
                         / ("cmp-load-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string url = given ? given : hostfw::test::freshDatabaseUrl(engine);
    require(cmpserver::test::runCmpserver({"demo", "--db", url}), "cmpserver demo");
    require(cmpserver::test::runCmpserver({"add-operator", "--db", url, "--operator", "DEMO",
                                           "--name", "Carga"},
                                          std::string(password) + "\n"),
            "cmpserver add-operator");
    bool good = true;
    {
        cmpserver::test::ServeProcess server(url, dir, {"--threads", "16"});
        httplib::Client c("127.0.0.1", server.port());
        const auto r = c.Post("/login",
                              nlohmann::json{{"operator", "DEMO"}, {"password", password}}.dump(),
                              "application/json");
        if (!r || r->status != 200)
            throw std::runtime_error("sign-in failed");
        const std::string token = nlohmann::json::parse(r->body).at("token").get<std::string>();
        good = o.signIns > 0 ? floodOn(name, server, token, o) : crowdOn(name, url, server, token, o);
        if (!server.alive()) {
            std::cout << "  FAILED: the server ended\n";
            good = false;
        }
    }
    fs::remove_all(dir);
    return good;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const Options o = parse(argc, argv);
        bool good = true;
        for (Engine e : o.engines)
            good = runOn(e, o) && good;
        return good ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "load_attack: " << e.what() << '\n';
        return 2;
    }
}
