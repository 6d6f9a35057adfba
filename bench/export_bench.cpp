// SetExporta of a full year, all periodicities, from one branch to about 1,000 branches,
// against one plain INSERT ... SELECT of the same rows in one transaction. Then the days that
// move off destination holidays: the periodicity with IDDIANUTIL 'S' exported to branches that
// each have holidays on 12 of its days, against the same export without them. SQLite, or the
// PostgreSQL cluster of HOSTFW_BENCH_PG_URL.
#include "bench/bench_support.h"

#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "platform/db/connection_pool.h"
#include "server/rules/dispatcher.h"

#include <nlohmann/json.hpp>

#include <cstdio>

using cmpbench::Clock;
using hostfw::db::Params;

namespace {

constexpr int branches = 1000;
constexpr int runs = 3;

const char* const destinations =
    "SELECT CDFILIAL FROM FILIAL WHERE CDFILIAL <> '0001' AND IDCNTRRESC = 'N'";

void clearDestinations(hostfw::db::Connection& c)
{
    c.execute(std::string("DELETE FROM CALECOMP WHERE CDFILIAL IN (") + destinations + ")");
}

long long rowsOfDestinations(hostfw::db::Connection& c, const std::string& condition = "1 = 1")
{
    return c.select(std::string("SELECT COUNT(*) FROM CALECOMP WHERE CDFILIAL IN (")
                    + destinations + ") AND " + condition)
        .rows.at(0)
        .at(0)
        .toInteger();
}

// The median time of `runs` exports, each onto destinations emptied first; exits when refused.
double timeExport(cmpserver::Dispatcher& dispatcher, hostfw::db::Connection& c,
                  const nlohmann::json& args)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        clearDestinations(c);
        const auto t = Clock::now();
        const auto res = dispatcher.call("DEMO", cmpserver::Dispatcher::objectName,
                                         "SetExporta", args);
        ms.push_back(cmpbench::msSince(t));
        if (!res.value("ok", false)) {
            std::fprintf(stderr, "SetExporta refused: %s\n", res.dump().c_str());
            std::exit(1);
        }
    }
    return cmpbench::median(ms);
}

// Each bench branch gets a purchase holiday on the origin's first delivery of every month of
// the periodicity; the number of holidays a branch got.
int addHolidaysOnDeliveries(hostfw::db::Connection& c, const std::string& peri,
                            hostfw::Date first, hostfw::Date last)
{
    const auto days = c.select("SELECT DTENTREGA FROM CALECOMP WHERE CDFILIAL = '0001'"
                               " AND CDPERIENTR = :P AND DTENTREGA >= :FIRST"
                               " AND DTENTREGA <= :LAST ORDER BY DTENTREGA",
                               Params().set("P", peri).set("FIRST", first).set("LAST", last));
    hostfw::db::Transaction tx(c);
    int added = 0;
    int month = 0;
    for (const auto& r : days.rows) {
        const hostfw::Date d = r.at(0).toDate();
        if (d.month() == month)
            continue;
        month = d.month();
        c.execute("INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP)"
                  " SELECT CDFILIAL, :D FROM FILIAL WHERE CDFILIAL LIKE 'B%'",
                  Params().set("D", d));
        ++added;
    }
    tx.commit();
    return added;
}

} // namespace

int main()
{
    const std::string url = cmpbench::makeDemoDatabase("export");
    cmpbench::addBranches(url, branches);
    const hostfw::Date today = hostfw::Date::today();
    const hostfw::Date jan1(today.year(), 1, 1);
    const hostfw::Date dec31(today.year(), 12, 31);

    hostfw::db::ConnectionPool pool(url, 2);
    cmpserver::Dispatcher dispatcher(pool);
    auto c = hostfw::db::Connection::open(url);
    const nlohmann::json args = {"0001", "T", "", "T", jan1.iso(), dec31.iso(), "", "DEMO"};

    std::vector<double> exportMs;
    std::vector<double> plainMs;
    long long exported = 0;
    long long plain = 0;
    for (int i = 0; i < runs; ++i) {
        clearDestinations(*c);
        auto t = Clock::now();
        const auto res = dispatcher.call("DEMO", cmpserver::Dispatcher::objectName,
                                         "SetExporta", args);
        exportMs.push_back(cmpbench::msSince(t));
        if (!res.value("ok", false)) {
            std::fprintf(stderr, "SetExporta refused: %s\n", res.dump().c_str());
            return 1;
        }
        exported = rowsOfDestinations(*c);

        clearDestinations(*c);
        t = Clock::now();
        {
            hostfw::db::Transaction tx(*c);
            // CROSS JOIN keeps the origin's rows outermost (SQLite reads the join in this
            // order), so the origin's key range is read once.
            c->execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT,"
                       " IDORIGEM) SELECT D.CDFILIAL, O.CDPERIENTR, O.DTENTREGA,"
                       " O.DTANTPROXENT, 'E' FROM CALECOMP O CROSS JOIN FILIAL D"
                       " WHERE O.CDFILIAL = '0001' AND O.DTENTREGA >= :FIRST"
                       " AND O.DTENTREGA <= :LAST AND O.DTENTREGA >= D.DTPROC"
                       " AND D.CDFILIAL <> '0001' AND D.IDCNTRRESC = 'N'",
                       Params().set("FIRST", jan1).set("LAST", dec31));
            tx.commit();
        }
        plainMs.push_back(cmpbench::msSince(t));
        plain = rowsOfDestinations(*c);
    }
    const double e = cmpbench::median(exportMs);
    const double p = cmpbench::median(plainMs);
    std::printf("SetExporta of a year from 0001 to %d branches (+ demo branches), %s\n",
                branches, cmpbench::benchEngineName().c_str());
    std::printf("  rows written: SetExporta %lld, plain INSERT ... SELECT %lld\n", exported,
                plain);
    std::printf("  median of %d: SetExporta %.1f ms, plain %.1f ms, ratio %.2f (goal <= 2)\n",
                runs, e, p, e / p);
    if (exported != plain)
        return 1;

    const std::string peri = c->select("SELECT MIN(CDPERIENTR) FROM PERIENTR"
                                       " WHERE IDDIANUTIL = 'S'")
                                 .rows.at(0)
                                 .at(0)
                                 .toText();
    nlohmann::json one = args;
    one[1] = "_" + peri + "_";
    const double without = timeExport(dispatcher, *c, one);
    const int holidays = addHolidaysOnDeliveries(*c, peri, jan1, dec31);
    const double with = timeExport(dispatcher, *c, one);
    const long long moved = rowsOfDestinations(*c, "DTORIGEM IS NOT NULL");
    std::printf("SetExporta of a year of periodicity %s (IDDIANUTIL 'S') to the same branches\n",
                peri.c_str());
    std::printf("  %d holidays on its days in each of %d branches: %lld days moved\n", holidays,
                branches, moved);
    std::printf("  median of %d: with the holidays %.1f ms, without %.1f ms, ratio %.2f\n", runs,
                with, without, with / without);
    return moved == static_cast<long long>(holidays) * branches ? 0 : 1;
}
