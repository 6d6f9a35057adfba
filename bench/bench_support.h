#pragma once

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

// A demo database of its own: on the PostgreSQL cluster that HOSTFW_BENCH_PG_URL names (a new
// database there), else SQLite in a fresh temporary folder ("sqlite:<folder>/bench.db").
std::string makeDemoDatabase(const std::string& name);
// "SQLite" or "PostgreSQL": where makeDemoDatabase puts its databases.
std::string benchEngineName();

// Adds branches B000, B001, ... (processing date 1 January of this year) for exports.
void addBranches(const std::string& dbUrl, int count);

} // namespace cmpbench
