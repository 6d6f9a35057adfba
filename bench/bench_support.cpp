#include "bench/bench_support.h"

#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "platform/db/schema.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace cmpbench {

namespace {

const char* pgUrl()
{
    // The first name wins, and a variable set to nothing counts as unset.
    for (const char* name : {"HOSTFW_BENCH_PG_URL", "HOSTFW_TEST_PG_URL"}) {
        const char* url = std::getenv(name);
        if (url && *url)
            return url;
    }
    return nullptr;
}

// What the benchmark made and has not removed yet: SQLite folders and PostgreSQL databases
// (with the admin URL they were made from), removed at exit whatever way the program ends
// short of a crash: a return from main, std::exit on a failed check, Ctrl-C or SIGTERM.
struct Made {
    std::mutex mutex;
    std::vector<std::string> sqliteFolders;
    std::vector<std::pair<std::string, std::string>> pgDatabases; // admin URL, name
};

Made& made()
{
    static Made* m = new Made; // never destroyed: used by the exit handler
    return *m;
}

void removeEverything()
{
    Made& m = made();
    // A signal may end the program in the middle of the short span the list is held: the
    // list is then the interrupted thread's, and whole enough to walk.
    std::unique_lock lock(m.mutex, std::try_to_lock);
    for (const std::string& dir : m.sqliteFolders) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    m.sqliteFolders.clear();
    for (const auto& [admin, name] : m.pgDatabases) {
        try {
            // FORCE: the bench's own servers may still hold connections at an early exit.
            hostfw::db::Connection::open(admin)->executeScript(
                "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "could not drop the database %s: %s\n", name.c_str(),
                         e.what());
        }
    }
    m.pgDatabases.clear();
}

void onSignal(int sig)
{
    // Not async-signal-safe, but the bench is only waiting on its own work here: better a
    // clean-up that might not finish than a gigabyte left under the temporary folder.
    std::signal(sig, SIG_DFL);
    std::exit(128 + sig);
}

void removeAtExit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(removeEverything);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    });
}

// A new database on the cluster of the admin URL.
std::string freshPgDatabase(const std::string& admin, const std::string& name)
{
    removeAtExit();
    // Unique in the process: a bench may make several of one name.
    static std::atomic<int> serial{0};
    const std::string db =
        "bench_" + name + "_" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
    {
        std::lock_guard lock(made().mutex);
        made().pgDatabases.emplace_back(admin, db);
    }
    auto c = hostfw::db::Connection::open(admin);
    // libpq's first connection sets up OpenSSL, whose exit handler frees its locks: the
    // clean-up must run before it, so it is registered again after it (handlers run last
    // registered first; a second run finds the lists empty).
    static std::once_flag afterTls;
    std::call_once(afterTls, [] { std::atexit(removeEverything); });
    // Our own name (letters, digits, '_'), never outside input.
    c->executeScript("DROP DATABASE IF EXISTS " + db);
    c->executeScript("CREATE DATABASE " + db);
    const std::size_t slash = admin.find('/', admin.find("://") + 3);
    const std::size_t query = admin.find('?');
    return admin.substr(0, slash == std::string::npos ? query : slash) + "/" + db
           + (query == std::string::npos ? "" : admin.substr(query));
}

} // namespace

std::string benchEngineName()
{
    return pgUrl() ? "PostgreSQL" : "SQLite";
}

std::vector<hostfw::db::Engine> benchEngines()
{
    if (pgUrl())
        return {hostfw::db::Engine::SQLite, hostfw::db::Engine::PostgreSQL};
    return {hostfw::db::Engine::SQLite};
}

std::string engineName(hostfw::db::Engine engine)
{
    return engine == hostfw::db::Engine::PostgreSQL ? "PostgreSQL" : "SQLite";
}

std::string makeDemoDatabase(const std::string& name)
{
    return makeDemoDatabase(name, pgUrl() ? hostfw::db::Engine::PostgreSQL
                                          : hostfw::db::Engine::SQLite);
}

std::string makeDemoDatabase(const std::string& name, hostfw::db::Engine engine)
{
    namespace fs = std::filesystem;
    std::string url;
    if (engine == hostfw::db::Engine::PostgreSQL) {
        url = freshPgDatabase(pgUrl(), name);
    } else {
        removeAtExit();
        static std::atomic<int> serial{0};
        const fs::path dir = fs::temp_directory_path()
                             / ("cmp-bench-" + name + "-" + std::to_string(::getpid()) + "-"
                                + std::to_string(++serial));
        fs::remove_all(dir);
        {
            std::lock_guard lock(made().mutex);
            made().sqliteFolders.push_back(dir.string());
        }
        fs::create_directories(dir);
        url = "sqlite:" + (dir / "bench.db").string();
    }
    auto c = hostfw::db::Connection::open(url);
    hostfw::db::migrate(*c);
    hostfw::db::loadDemoData(*c, hostfw::Date::today());
    return url;
}

void removeDemoDatabase(const std::string& url)
{
    Made& m = made();
    std::lock_guard lock(m.mutex);
    if (url.rfind("sqlite:", 0) == 0) {
        const std::string dir = std::filesystem::path(url.substr(7)).parent_path().string();
        const auto it = std::find(m.sqliteFolders.begin(), m.sqliteFolders.end(), dir);
        if (it == m.sqliteFolders.end())
            return;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        m.sqliteFolders.erase(it);
        return;
    }
    for (auto it = m.pgDatabases.begin(); it != m.pgDatabases.end(); ++it) {
        const std::string& name = it->second;
        const std::size_t at = url.find("/" + name);
        if (at == std::string::npos)
            continue;
        const std::size_t end = at + 1 + name.size();
        if (end != url.size() && url[end] != '?')
            continue;
        hostfw::db::Connection::open(it->first)->executeScript(
            "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        m.pgDatabases.erase(it);
        return;
    }
}

std::string branchCode(int i)
{
    char code[16];
    // For example, 1234 gives 'B' + 1 and 234, so C234.
    std::snprintf(code, sizeof code, "%c%03d", 'B' + i / 1000, i % 1000);
    return code;
}

void addBranches(const std::string& dbUrl, int count, int first)
{
    auto c = hostfw::db::Connection::open(dbUrl);
    hostfw::db::Transaction tx(*c);
    // Starting on 1 January keeps the whole year's deliveries in the export benchmark, whose plain
    // INSERT skips days before DTPROC.
    const hostfw::Date jan1(hostfw::Date::today().year(), 1, 1);
    for (int i = first; i < first + count; ++i) {
        const std::string code = branchCode(i);
        c->execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, IDCNTRRESC, DTPROC)"
                   " VALUES (:C, :N, 'N', :D)",
                   hostfw::db::Params().set("C", code).set("N", code).set("D", jan1));
    }
    tx.commit();
}

} // namespace cmpbench
