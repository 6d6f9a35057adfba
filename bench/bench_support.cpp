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
    const char* url = std::getenv("HOSTFW_BENCH_PG_URL");
    return url && *url ? url : nullptr;
}

// A new database on the cluster of the admin URL; the cluster is thrown away after the run.
std::string freshPgDatabase(const std::string& admin, const std::string& name)
{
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

std::string makeDemoDatabase(const std::string& name)
{
    namespace fs = std::filesystem;
    std::string url;
    if (const char* admin = pgUrl()) {
        url = freshPgDatabase(admin, name);
    } else {
        const fs::path dir = fs::temp_directory_path()
                             / ("cmp-bench-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        url = "sqlite:" + (dir / "bench.db").string();
    }
    auto c = hostfw::db::Connection::open(url);
    hostfw::db::migrate(*c);
    hostfw::db::loadDemoData(*c, hostfw::Date::today());
    return url;
}

void addBranches(const std::string& dbUrl, int count)
{
    auto c = hostfw::db::Connection::open(dbUrl);
    hostfw::db::Transaction tx(*c);
    const hostfw::Date jan1(hostfw::Date::today().year(), 1, 1);
    for (int i = 0; i < count; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "B%03d", i);
        c->execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, IDCNTRRESC, DTPROC)"
                   " VALUES (:C, :N, 'N', :D)",
                   hostfw::db::Params().set("C", code).set("N", code).set("D", jan1));
    }
    tx.commit();
}

} // namespace cmpbench
