#include "bench/bench_support.h"

#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "platform/db/schema.h"

#include <cstdio>
#include <unistd.h>

namespace cmpbench {

std::string makeDemoDatabase(const std::string& name)
{
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("cmp-bench-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string url = "sqlite:" + (dir / "bench.db").string();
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
