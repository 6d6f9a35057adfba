// What a lease of the call pool costs now that it checks its idle connection
// (Connection::alive: on PostgreSQL a non-blocking peek at the socket, on SQLite a stat of the
// file), next to the check alone and to a read transaction of one statement on the same
// connection (the least a call pays). On SQLite, and on PostgreSQL when HOSTFW_TEST_PG_URL (or HOSTFW_BENCH_PG_URL) names a
// cluster.
#include "bench/bench_support.h"

#include "platform/db/connection.h"
#include "platform/db/connection_pool.h"

#include <cstdio>

using cmpbench::Clock;

namespace {

constexpr int rounds = 7;
constexpr int perRound = 20000;
constexpr int statementsPerRound = 2000;

// Microseconds per run of `what`, the median of the rounds.
template <class F>
double usPer(int runs, F&& what)
{
    std::vector<double> us;
    for (int r = 0; r < rounds; ++r) {
        const auto t = Clock::now();
        for (int i = 0; i < runs; ++i)
            what();
        us.push_back(cmpbench::msSince(t) * 1000.0 / runs);
    }
    return cmpbench::median(us);
}

} // namespace

int main()
{
    for (const hostfw::db::Engine engine : cmpbench::benchEngines()) {
        const std::string url = cmpbench::makeDemoDatabase("lease_bench", engine);
        hostfw::db::ConnectionPool pool(url, 1);
        pool.acquire()->select("SELECT 1"); // opened once, then idle
        bool alive = true;
        auto conn = hostfw::db::Connection::openExisting(url);
        const double check = usPer(perRound, [&] { alive = conn->alive() && alive; });
        const double lease = usPer(perRound, [&] { auto l = pool.acquire(); });
        const double statement = usPer(statementsPerRound, [&] {
            auto l = pool.acquire();
            hostfw::db::Transaction tx(*l, hostfw::db::Transaction::Kind::Read);
            l->select("SELECT 1");
            tx.commit();
        });
        std::printf("%-10s check %.2f us, lease with its check %.2f us, lease and a read "
                    "transaction of SELECT 1 %.2f us (the check: %.1f%% of that)%s\n",
                    cmpbench::engineName(engine).c_str(), check, lease, statement,
                    100.0 * check / statement, alive ? "" : " (found dead!)");
    }
    return 0;
}
