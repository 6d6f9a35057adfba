#pragma once

#include "platform/db/connection.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace cmpbench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A demo database of its own: on the PostgreSQL cluster that HOSTFW_BENCH_PG_URL (or else
// HOSTFW_TEST_PG_URL) names (a new database there), else SQLite in a fresh temporary folder
// ("sqlite:<folder>/bench.db"). Every one made is removed when the program ends (also on
// std::exit, SIGINT and SIGTERM), or earlier by removeDemoDatabase.
std::string makeDemoDatabase(const std::string& name);
// "SQLite" or "PostgreSQL": where makeDemoDatabase puts its databases.
std::string benchEngineName();

// The engines a benchmark that compares them runs on: SQLite always, PostgreSQL too when
// one of those names a cluster.
std::vector<hostfw::db::Engine> benchEngines();
std::string engineName(hostfw::db::Engine engine);
// A demo database of its own on that engine, as above.
std::string makeDemoDatabase(const std::string& name, hostfw::db::Engine engine);
// Removes a database makeDemoDatabase made (its folder on SQLite), once nothing uses it.
void removeDemoDatabase(const std::string& url);

// The code of bench branch i (0 .. 25,999): B000 .. B999, C000 .. C999, ...; all sort after the
// demo branches' numeric codes.
std::string branchCode(int i);
// Adds the bench branches first .. first + count - 1 (processing date 1 January of this year).
void addBranches(const std::string& dbUrl, int count, int first = 0);

} // namespace cmpbench
