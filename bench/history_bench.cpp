// The history's costs on the export to about 1,000 branches of a year, all periodicities:
// GetPrevExporta (the dry run and its summary) against the SetExporta it previews, and
// DesfazCaleComp of that export against the export itself. SQLite, or the PostgreSQL cluster
// of HOSTFW_BENCH_PG_URL.
#include "bench/bench_support.h"

#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "platform/db/connection_pool.h"
#include "server/rules/dispatcher.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

using cmpbench::Clock;

namespace {

constexpr int branches = 1000;
constexpr int runs = 3;

// Runs one dispatcher method as user DEMO and overwrites ms with its time, so the caller must
// store ms before the next call. An answer without "ok" counts as a refusal and ends the program,
// which keeps failed calls out of the medians.
nlohmann::json call(cmpserver::Dispatcher& d, const char* method, const nlohmann::json& args,
                    double& ms)
{
    const auto t = Clock::now();
    nlohmann::json res = d.call("DEMO", cmpserver::Dispatcher::objectName, method, args);
    ms = cmpbench::msSince(t);
    if (!res.value("ok", false)) {
        std::fprintf(stderr, "%s refused: %s\n", method, res.dump().c_str());
        std::exit(1);
    }
    return res;
}

} // namespace

int main()
{
    const std::string url = cmpbench::makeDemoDatabase("history");
    cmpbench::addBranches(url, branches);
    const hostfw::Date today = hostfw::Date::today();
    const nlohmann::json args = {"0001", "T", "", "T", hostfw::Date(today.year(), 1, 1).iso(),
                                 hostfw::Date(today.year(), 12, 31).iso(), "", "DEMO"};
    hostfw::db::ConnectionPool pool(url, 2);
    cmpserver::Dispatcher dispatcher(pool);
    auto c = hostfw::db::Connection::open(url);
    const char* const clear = "DELETE FROM CALECOMP WHERE CDFILIAL LIKE 'B%'";

    std::vector<double> previewMs, exportMs, undoMs;
    std::size_t rows = 0;
    for (int i = 0; i < runs; ++i) {
        // Each run starts with no calendar rows in the B branches, so the preview and the export
        // face the same state in all of them. The delete is outside the timed part.
        c->execute(clear);
        double ms = 0;
        // The preview has to come before SetExporta: afterwards it would compare against rows the
        // export had already written.
        rows = call(dispatcher, "GetPrevExporta", args, ms)["data"]["rows"].size();
        previewMs.push_back(ms);
        call(dispatcher, "SetExporta", args, ms);
        exportMs.push_back(ms);
        // The undo needs the batch number of the export just made. The highest NRLOTE is that one
        // because the calls here run strictly one after another.
        const long long batch =
            c->select("SELECT MAX(NRLOTE) FROM CALEHIST").rows.at(0).at(0).toInteger();
        call(dispatcher, "DesfazCaleComp", {batch}, ms);
        undoMs.push_back(ms);
    }
    const long long left =
        c->select("SELECT COUNT(*) FROM CALECOMP WHERE CDFILIAL LIKE 'B%'").rows.at(0).at(0)
            .toInteger();
    const double p = cmpbench::median(previewMs);
    const double e = cmpbench::median(exportMs);
    const double u = cmpbench::median(undoMs);
    std::printf("A year from 0001 to %d branches (+ demo branches), %s; %zu preview rows\n",
                branches, cmpbench::benchEngineName().c_str(), rows);
    std::printf("  median of %d: GetPrevExporta %.1f ms, SetExporta %.1f ms, ratio %.2f\n", runs,
                p, e, p / e);
    std::printf("  median of %d: DesfazCaleComp %.1f ms, ratio to SetExporta %.2f; rows left"
                " after the undo %lld\n",
                runs, u, u / e, left);
    // The undo must leave the B branches as empty as the delete did; leftover rows turn the exit
    // status to 1.
    return left == 0 ? 0 : 1;
}
