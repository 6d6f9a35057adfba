/*
 * Builds the throwaway databases the benchmarks run on and fills them with branches. The
 * environment decides the engine: a PostgreSQL cluster URL adds that engine, otherwise all runs on
 * SQLite. makeDemoDatabase returns a URL, not a connection, so callers open their own and pass the
 * same URL to addBranches afterwards.
 */
#include "bench/bench_support.h"

#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "platform/db/schema.h"

#include <cstdio>
#include <cstdlib>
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

// A new database on the cluster of the admin URL; the cluster is thrown away after the run.
std::string freshPgDatabase(const std::string& admin, const std::string& name)
{
    // Keep name in lower case: PostgreSQL folds the unquoted name in CREATE DATABASE, but not the
    // one in the URL.
    const std::string db = "bench_" + name + "_" + std::to_string(::getpid());
    auto c = hostfw::db::Connection::open(admin);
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
        // PostgreSQL may be asked for only when pgUrl() finds a URL, as benchEngines() ensures.
        url = freshPgDatabase(pgUrl(), name);
    } else {
        const fs::path dir = fs::temp_directory_path()
                             / ("cmp-bench-" + name + "-" + std::to_string(::getpid()));
        // Process numbers recur, so an old folder may exist; a second call with the same name also
        // deletes the first database.
        fs::remove_all(dir);
        fs::create_directories(dir);
        url = "sqlite:" + (dir / "bench.db").string();
    }
    auto c = hostfw::db::Connection::open(url);
    hostfw::db::migrate(*c);
    hostfw::db::loadDemoData(*c, hostfw::Date::today());
    return url;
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
