// SetExporta of a full year, all periodicities, from branch 0001 to the 10, 1,000 and 5,000
// bench branches of grouping BENCH, on SQLite and (when a cluster is named) PostgreSQL; then
// the days that move off destination holidays. Its floor, measured in the same run: the
// fastest plain SQL a DBA would write for the same rows (the bench branches have no holidays
// and nothing around the window, so no day moves and no neighbour needs mending):
//   one transaction; DELETE of the destinations' windows; INSERT ... SELECT of the origin's
//   window for every destination from the later of the first day and its processing date,
//   DTANTPROXENT taken from the origin's own and cleared past the window, IDORIGEM 'E'.
// Three forms of that INSERT are timed and the fastest is the floor: the destinations outermost
// (rows reach the key order's indexes destination by destination), the same with ORDER BY the
// key, and the same over the origin's window read once into a temp table (as SetExporta does).
// The origin outermost is no candidate: its rows go into the indexes in date order across all
// destinations, which on SQLite costs over twice as much. The version bump of the
// destinations (CALEVERS) and the per-destination counts of the answer are left out of the
// floor, so it is a lower bound. Every run's rows are checked equal to SetExporta's.
#include "bench/bench_support.h"

#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "platform/db/connection_pool.h"
#include "server/rules/dispatcher.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using cmpbench::Clock;
using hostfw::db::Params;

namespace {

const int sizes[] = {10, 1000, 5000};

// The bench branches sort after the demo ones.
const char* const destinations = "CDFILIAL >= 'B'";

void clearDestinations(hostfw::db::Connection& c)
{
    c.execute(std::string("DELETE FROM CALECOMP WHERE ") + destinations);
}

long long rowsOfDestinations(hostfw::db::Connection& c, const std::string& condition = "1 = 1")
{
    return c.select(std::string("SELECT COUNT(*) FROM CALECOMP WHERE ") + destinations
                    + " AND " + condition)
        .rows.at(0)
        .at(0)
        .toInteger();
}

double exportOnce(cmpserver::Dispatcher& dispatcher, const nlohmann::json& args)
{
    const auto t = Clock::now();
    const auto res =
        dispatcher.call("DEMO", cmpserver::Dispatcher::objectName, "SetExporta", args);
    const double ms = cmpbench::msSince(t);
    if (!res.value("ok", false)) {
        std::fprintf(stderr, "SetExporta refused: %s\n", res.dump().c_str());
        std::exit(1);
    }
    return ms;
}

// The median time of `runs` exports, each onto destinations emptied first.
double timeExport(cmpserver::Dispatcher& dispatcher, hostfw::db::Connection& c,
                  const nlohmann::json& args, int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        clearDestinations(c);
        ms.push_back(exportOnce(dispatcher, args));
    }
    return cmpbench::median(ms);
}

// The forms of the plain INSERT timed for the floor.
enum class Form { Plain, Ordered, Staged };

double plainExport(hostfw::db::Connection& c, hostfw::Date first, hostfw::Date last, Form form)
{
    const Params window = Params().set("FIRST", first).set("LAST", last);
    const auto t = Clock::now();
    hostfw::db::Transaction tx(c);
    c.execute("DELETE FROM CALECOMP WHERE CDFILIAL IN (SELECT CDFILIAL FROM FILIGRUPFILI"
              " WHERE CDGRUPFILI = 'BENCH') AND DTENTREGA >= :FIRST AND DTENTREGA <= :LAST",
              window);
    std::string origin = "CALECOMP O";
    std::string originWindow = " AND O.CDFILIAL = '0001' AND O.DTENTREGA >= :FIRST"
                               " AND O.DTENTREGA <= :LAST";
    if (form == Form::Staged) {
        // The origin's window read once into a table of the session.
        c.execute("CREATE TEMP TABLE BENCHORIG AS SELECT CDPERIENTR, DTENTREGA, DTANTPROXENT"
                  " FROM CALECOMP WHERE CDFILIAL = '0001' AND DTENTREGA >= :FIRST"
                  " AND DTENTREGA <= :LAST",
                  window);
        origin = "BENCHORIG O";
        originWindow = "";
    }
    // CROSS JOIN keeps the destinations outermost on SQLite, which reads a join in this order.
    c.execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT, IDORIGEM)"
              " SELECT D.CDFILIAL, O.CDPERIENTR, O.DTENTREGA, CASE WHEN O.DTANTPROXENT < :LAST"
              " THEN O.DTANTPROXENT END, 'E' FROM FILIAL D CROSS JOIN "
                  + origin
                  + " WHERE D.IDCNTRRESC = 'N' AND EXISTS (SELECT 1 FROM FILIGRUPFILI G"
                    " WHERE G.CDGRUPFILI = 'BENCH' AND G.CDFILIAL = D.CDFILIAL)"
                    " AND O.DTENTREGA >= D.DTPROC"
                  + originWindow
                  + (form == Form::Ordered ? " ORDER BY D.CDFILIAL, O.CDPERIENTR, O.DTENTREGA"
                                           : ""),
              form == Form::Staged ? Params().set("LAST", last) : window);
    if (form == Form::Staged)
        c.executeScript("DROP TABLE BENCHORIG");
    tx.commit();
    return cmpbench::msSince(t);
}

// Rows of the destinations that are not exactly those of the copy taken after SetExporta.
long long differences(hostfw::db::Connection& c)
{
    const std::string cols = "CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT, IDORIGEM, DTORIGEM";
    return c.select("SELECT COUNT(*) FROM (SELECT " + cols + " FROM CALECOMP WHERE "
                    + destinations + " EXCEPT SELECT " + cols + " FROM BENCHCOPY) X")
        .rows.at(0)
        .at(0)
        .toInteger();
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
        c.execute(std::string("INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP)"
                              " SELECT CDFILIAL, :D FROM FILIAL WHERE ")
                      + destinations,
                  Params().set("D", d));
        ++added;
    }
    tx.commit();
    return added;
}

// The periodicity with IDDIANUTIL 'S' exported with holidays on its days, against the same
// export without them.
bool holidayRun(cmpserver::Dispatcher& dispatcher, hostfw::db::Connection& c,
                const nlohmann::json& args, int branches, hostfw::Date first, hostfw::Date last)
{
    const std::string peri = c.select("SELECT MIN(CDPERIENTR) FROM PERIENTR"
                                      " WHERE IDDIANUTIL = 'S'")
                                 .rows.at(0)
                                 .at(0)
                                 .toText();
    nlohmann::json one = args;
    one[1] = "_" + peri + "_";
    const double without = timeExport(dispatcher, c, one, 3);
    const int holidays = addHolidaysOnDeliveries(c, peri, first, last);
    const double with = timeExport(dispatcher, c, one, 3);
    const long long moved = rowsOfDestinations(c, "DTORIGEM IS NOT NULL");
    c.execute(std::string("DELETE FROM FERICOMP WHERE ") + destinations);
    std::printf("  periodicity %s (IDDIANUTIL 'S') to %d branches, %d holidays on its days in"
                " each: %lld days moved\n",
                peri.c_str(), branches, holidays, moved);
    std::printf("  median of 3: with the holidays %.1f ms, without %.1f ms, ratio %.2f\n", with,
                without, with / without);
    return moved == static_cast<long long>(holidays) * branches;
}

} // namespace

int main()
{
    const hostfw::Date today = hostfw::Date::today();
    const hostfw::Date jan1(today.year(), 1, 1);
    const hostfw::Date dec31(today.year(), 12, 31);
    const nlohmann::json args = {"0001", "T", "", "T", jan1.iso(), dec31.iso(), "BENCH",
                                 "DEMO"};
    bool good = true;
    for (const hostfw::db::Engine engine : cmpbench::benchEngines()) {
        const std::string url = cmpbench::makeDemoDatabase("export", engine);
        auto c = hostfw::db::Connection::open(url);
        c->execute("INSERT INTO GRUPFILI (CDGRUPFILI, NMGRUPFILI) VALUES ('BENCH', 'Bench')");
        hostfw::db::ConnectionPool pool(url, 2);
        cmpserver::Dispatcher dispatcher(pool);

        std::printf("SetExporta of a year from 0001 to the branches of a grouping, %s\n",
                    cmpbench::engineName(engine).c_str());
        std::printf("  %6s %8s %11s %11s %11s %11s %6s\n", "dest", "rows", "SetExporta",
                    "plain", "+order", "staged", "ratio");
        int have = 0;
        for (const int size : sizes) {
            cmpbench::addBranches(url, size - have, have);
            c->execute("INSERT INTO FILIGRUPFILI (CDGRUPFILI, CDFILIAL) SELECT 'BENCH',"
                       " CDFILIAL FROM FILIAL WHERE CDFILIAL >= 'B' AND CDFILIAL NOT IN"
                       " (SELECT CDFILIAL FROM FILIGRUPFILI WHERE CDGRUPFILI = 'BENCH')");
            have = size;
            const int runs = size <= 10 ? 15 : 3;
            std::vector<double> exportMs, plainMs, orderedMs, stagedMs;
            long long rows = 0;
            for (int i = 0; i < runs; ++i) {
                clearDestinations(*c);
                exportMs.push_back(exportOnce(dispatcher, args));
                rows = rowsOfDestinations(*c);
                if (i == 0) {
                    c->executeScript("DROP TABLE IF EXISTS BENCHCOPY");
                    c->executeScript(std::string("CREATE TABLE BENCHCOPY AS SELECT * FROM"
                                                 " CALECOMP WHERE ")
                                     + destinations);
                }
                for (const Form form : {Form::Plain, Form::Ordered, Form::Staged}) {
                    clearDestinations(*c);
                    (form == Form::Plain ? plainMs : form == Form::Ordered ? orderedMs : stagedMs)
                        .push_back(plainExport(*c, jan1, dec31, form));
                    if (rowsOfDestinations(*c) != rows || differences(*c) != 0) {
                        std::fprintf(stderr, "the plain SQL wrote other rows than SetExporta\n");
                        return 1;
                    }
                }
            }
            const double e = cmpbench::median(exportMs);
            const double p = std::min({cmpbench::median(plainMs), cmpbench::median(orderedMs),
                                        cmpbench::median(stagedMs)});
            std::printf("  %6d %8lld %9.1fms %9.1fms %9.1fms %9.1fms %6.2f\n", size, rows, e,
                        cmpbench::median(plainMs), cmpbench::median(orderedMs),
                        cmpbench::median(stagedMs), e / p);
            if (size == 1000)
                good = holidayRun(dispatcher, *c, args, size, jan1, dec31) && good;
        }
        std::printf("  (medians; ratio: SetExporta / the faster plain form, the floor)\n");
    }
    return good ? 0 : 1;
}
