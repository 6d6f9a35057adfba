// CalculaEntregas of a year for one branch and periodicity, and for 1,000 branches in a row;
// against the pure day calculation it runs on.
#include "bench/bench_support.h"

#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "platform/db/connection_pool.h"
#include "server/rules/calculation.h"
#include "server/rules/dispatcher.h"

#include <nlohmann/json.hpp>

#include <cstdio>

using cmpbench::Clock;

namespace {

constexpr int branches = 1000;

} // namespace

int main()
{
    const std::string url = cmpbench::makeDemoDatabase("calculate");
    cmpbench::addBranches(url, branches);
    const hostfw::Date jan1(hostfw::Date::today().year(), 1, 1);
    const hostfw::Date dec31(jan1.year(), 12, 31);

    auto c = hostfw::db::Connection::open(url);
    // A weekly periodicity that has delivery days.
    const auto peri = c->select("SELECT P.CDPERIENTR, P.IDTIPODIA FROM PERIENTR P"
                                " WHERE P.IDTIPODIA = 'S' AND EXISTS (SELECT 1 FROM DIASENTR D"
                                " WHERE D.CDPERIENTR = P.CDPERIENTR) ORDER BY 1");
    const std::string code = peri.rows.at(0).at(0).toText();
    std::vector<cmpserver::DeliveryRule> rules;
    for (const auto& row : c->select("SELECT NRDIAENTR, NRINTERVALO FROM DIASENTR"
                                     " WHERE CDPERIENTR = :P",
                                     hostfw::db::Params().set("P", code))
                               .rows)
        rules.push_back({static_cast<int>(row[0].toInteger()),
                         static_cast<int>(row[1].toInteger())});

    // The pure calculation, many times for a readable figure.
    constexpr int pureRuns = 10000;
    size_t days = 0;
    auto t = Clock::now();
    for (int i = 0; i < pureRuns; ++i)
        days += cmpserver::calculateDeliveries(cmpserver::DayType::Weekly, rules, jan1, dec31)
                    .size();
    const double pureMs = cmpbench::msSince(t) / pureRuns;

    hostfw::db::ConnectionPool pool(url, 1);
    cmpserver::Dispatcher dispatcher(pool);
    auto calculate = [&](const std::string& branch) {
        const auto res = dispatcher.call("DEMO", cmpserver::Dispatcher::objectName,
                                         "CalculaEntregas",
                                         {branch, code, jan1.iso(), jan1.iso(), 12, "S"});
        if (!res.value("ok", false)) {
            std::fprintf(stderr, "CalculaEntregas refused: %s\n", res.dump().c_str());
            std::exit(1);
        }
    };
    calculate("B000"); // warm up
    std::vector<double> one;
    for (int i = 0; i < 20; ++i) {
        t = Clock::now();
        calculate("B000");
        one.push_back(cmpbench::msSince(t));
    }
    const double oneMs = cmpbench::median(one);

    t = Clock::now();
    for (int i = 0; i < branches; ++i) {
        char b[16];
        std::snprintf(b, sizeof b, "B%03d", i);
        calculate(b);
    }
    const double allMs = cmpbench::msSince(t);
    const long long rows =
        c->select("SELECT COUNT(*) FROM CALECOMP WHERE CDFILIAL LIKE 'B%' AND CDPERIENTR = :P",
                  hostfw::db::Params().set("P", code))
            .rows.at(0)
            .at(0)
            .toInteger();

    std::printf("CalculaEntregas of a year, periodicity %s (%zu days a year), SQLite\n",
                code.c_str(), days / pureRuns);
    std::printf("  pure calculation %.4f ms; one branch (median of 20) %.2f ms; "
                "ratio %.0f\n",
                pureMs, oneMs, oneMs / pureMs);
    std::printf("  %d branches in a row %.0f ms (%.2f ms each, %lld rows); "
                "per-branch ratio to one branch %.2f\n",
                branches, allMs, allMs / branches, rows, allMs / branches / oneMs);
    return 0;
}
