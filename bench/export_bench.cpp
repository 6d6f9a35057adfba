// SetExporta of a full year, all periodicities, from branch 0001 to the 10, 1,000 and 5,000
// bench branches of grouping BENCH, on SQLite and (when a cluster is named) PostgreSQL; then
// the days that move off destination holidays. Its floors, measured in the same run: the
// fastest plain SQL a DBA would write for the same rows (the bench branches have no holidays
// and nothing around the window, so no day moves and no neighbour needs mending):
//   one transaction; DELETE of the destinations' windows; INSERT ... SELECT of the origin's
//   window for every destination from the later of the first day and its processing date,
//   DTANTPROXENT taken from the origin's own and cleared past the window, IDORIGEM 'E', the
//   origin branch, the operator and the time of the change, as SetExporta writes them.
// Three forms of that INSERT are timed and the fastest is the floor: the destinations outermost
// (rows reach the key order's indexes destination by destination), the same with ORDER BY the
// key, and the same over the origin's window read once into a temp table (as SetExporta does).
// The origin outermost is no candidate: its rows go into the indexes in date order across all
// destinations, which on SQLite costs over twice as much. The version bump of the
// destinations (CALEVERS) and the per-destination counts of the answer are left out of the
// floor, so it is a lower bound. Every run's rows are checked equal to SetExporta's.
// The second floor writes the same batch of history as well, in the same transaction after the
// INSERT of the form fastest so far (the history's part costs the same after each): the
// CALEHIST row (RETURNING its number), then the days of CALEHISTDIA and the series of
// CALEHISTSERIE, one INSERT ... SELECT each. The destinations being empty before, every day is
// one added and no before side needs reading. Two forms are timed and the faster is the floor:
// the days and series from the same join of destinations and origin window that gave the
// calendar rows (the series grouped), and the days read back from the calendar rows just
// written in their key order, the series grouped from those days (on SQLite this one measured
// faster by hand, 0.65 s against 0.9 s for the days of 1,000 destinations, the series 0.07 s
// against 0.27 s). Both are checked equal to SetExporta's batch. The history is
// deleted before each run, so that every run writes into tables of one size.
#include "bench/bench_support.h"

#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "platform/db/connection_pool.h"
#include "server/rules/change_recorder.h"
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
// The forms of the history's INSERTs timed for the second floor: from the same join as the
// calendar rows, or read back from the rows just written.
enum class History { None, Joined, ReadBack };

// With a history form, also the batch of history of the same call (its arguments `args`).
double plainExport(hostfw::db::Connection& c, hostfw::Date first, hostfw::Date last, Form form,
                   History history = History::None, const nlohmann::json* args = nullptr)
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
    const std::string rows = " FROM FILIAL D CROSS JOIN " + origin
                             + " WHERE D.IDCNTRRESC = 'N' AND EXISTS (SELECT 1 FROM"
                               " FILIGRUPFILI G WHERE G.CDGRUPFILI = 'BENCH'"
                               " AND G.CDFILIAL = D.CDFILIAL) AND O.DTENTREGA >= D.DTPROC"
                             + originWindow;
    const Params bound = form == Form::Staged ? Params().set("LAST", last) : window;
    c.execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT, IDORIGEM,"
              " CDFILIORIG, CDOPERULTALT, DTULTALT)"
              " SELECT D.CDFILIAL, O.CDPERIENTR, O.DTENTREGA, CASE WHEN O.DTANTPROXENT < :LAST"
              " THEN O.DTANTPROXENT END, 'E', '0001', 'DEMO', CURRENT_TIMESTAMP"
                  + rows
                  + (form == Form::Ordered ? " ORDER BY D.CDFILIAL, O.CDPERIENTR, O.DTENTREGA"
                                           : ""),
              bound);
    if (history != History::None) {
        const long long batch =
            c.select("INSERT INTO CALEHIST (CDOPERADOR, DTHRALTER, NMMETODO, DSARGUMENTOS)"
                     " VALUES ('DEMO', :T, 'SetExporta', :A) RETURNING NRLOTE",
                     Params()
                         .set("T", hostfw::utcSecondText())
                         .set("A", args->dump()))
                .rows.at(0)
                .at(0)
                .toInteger();
        const char* const days = "INSERT INTO CALEHISTDIA (NRLOTE, CDFILIAL, CDPERIENTR,"
                                 " DTENTREGA, IDORIGEMNOV, CDFILIORIGNOV) ";
        const char* const series = "INSERT INTO CALEHISTSERIE (NRLOTE, CDFILIAL, CDPERIENTR,"
                                   " QTINCL, QTEXCL) ";
        if (history == History::Joined) {
            Params numbered = form == Form::Staged ? Params() : window;
            numbered.set("N", batch);
            c.execute(days
                          + std::string("SELECT CAST(:N AS integer), D.CDFILIAL, O.CDPERIENTR,"
                                        " O.DTENTREGA, 'E', '0001'")
                          + rows
                          + (form == Form::Ordered ? " ORDER BY D.CDFILIAL, O.CDPERIENTR,"
                                                     " O.DTENTREGA"
                                                   : ""),
                      numbered);
            c.execute(series
                          + std::string("SELECT CAST(:N AS integer), D.CDFILIAL, O.CDPERIENTR,"
                                        " COUNT(*), 0")
                          + rows + " GROUP BY D.CDFILIAL, O.CDPERIENTR",
                      numbered);
        } else {
            Params numbered = window;
            numbered.set("N", batch);
            c.execute(days
                          + std::string("SELECT CAST(:N AS integer), C.CDFILIAL, C.CDPERIENTR,"
                                        " C.DTENTREGA, 'E', '0001' FROM CALECOMP C"
                                        " WHERE C.CDFILIAL IN"
                                        " (SELECT CDFILIAL FROM FILIGRUPFILI WHERE"
                                        " CDGRUPFILI = 'BENCH') AND C.DTENTREGA >= :FIRST"
                                        " AND C.DTENTREGA <= :LAST"),
                      numbered);
            c.execute(series
                          + std::string("SELECT NRLOTE, CDFILIAL, CDPERIENTR, COUNT(*), 0"
                                        " FROM CALEHISTDIA WHERE NRLOTE = CAST(:N AS integer)"
                                        " GROUP BY NRLOTE, CDFILIAL, CDPERIENTR"),
                      Params().set("N", batch));
        }
    }
    if (form == Form::Staged)
        c.executeScript("DROP TABLE BENCHORIG");
    tx.commit();
    return cmpbench::msSince(t);
}

// The history's rows of the newest batch that are not those of the oldest (SetExporta's, the
// history cleared before it), days and series, either way.
long long historyDifferences(hostfw::db::Connection& c)
{
    long long n = 0;
    for (const auto& [table, cols] :
         {std::pair<std::string, std::string>("CALEHISTDIA",
                                              "CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEMANT,"
                                              " DTORIGEMANT, CDFILIORIGANT, IDORIGEMNOV,"
                                              " DTORIGEMNOV, CDFILIORIGNOV"),
          std::pair<std::string, std::string>("CALEHISTSERIE",
                                              "CDFILIAL, CDPERIENTR, QTINCL, QTEXCL")}) {
        // Named again: clang cannot capture a structured binding.
        const auto of = [&columns = cols, &from = table](const std::string& batch) {
            return "SELECT " + columns + " FROM " + from + " WHERE NRLOTE = (SELECT " + batch
                   + "(NRLOTE) FROM CALEHIST)";
        };
        for (const auto& [a, b] : {std::pair<std::string, std::string>("MAX", "MIN"),
                                   std::pair<std::string, std::string>("MIN", "MAX")})
            n += c.select("SELECT COUNT(*) FROM (" + of(a) + " EXCEPT " + of(b) + ") X")
                     .rows.at(0)
                     .at(0)
                     .toInteger();
    }
    return n;
}

void clearHistory(hostfw::db::Connection& c)
{
    c.executeScript("DELETE FROM CALEHISTDIA; DELETE FROM CALEHISTSERIE; DELETE FROM CALEHIST");
}

// The floor's batch, so that the next one is checked against SetExporta's too.
void clearNewestBatch(hostfw::db::Connection& c)
{
    for (const char* table : {"CALEHISTDIA", "CALEHISTSERIE", "CALEHIST"})
        c.execute(std::string("DELETE FROM ") + table
                  + " WHERE NRLOTE = (SELECT MAX(NRLOTE) FROM CALEHIST)");
}

// Rows of the destinations that are not exactly those of the copy taken after SetExporta.
long long differences(hostfw::db::Connection& c)
{
    const std::string cols = "CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT, IDORIGEM, DTORIGEM,"
                             " CDFILIORIG, CDOPERULTALT";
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
    // Each line as it is measured: a run takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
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
        std::printf("  %6s %8s %11s %11s %11s %11s %6s %11s %11s %6s\n", "dest", "rows",
                    "SetExporta", "plain", "+order", "staged", "ratio", "+h joined",
                    "+h read", "ratio");
        int have = 0;
        for (const int size : sizes) {
            cmpbench::addBranches(url, size - have, have);
            c->execute("INSERT INTO FILIGRUPFILI (CDGRUPFILI, CDFILIAL) SELECT 'BENCH',"
                       " CDFILIAL FROM FILIAL WHERE CDFILIAL >= 'B' AND CDFILIAL NOT IN"
                       " (SELECT CDFILIAL FROM FILIGRUPFILI WHERE CDGRUPFILI = 'BENCH')");
            have = size;
            const int runs = size <= 10 ? 15 : 3;
            std::vector<double> exportMs;
            std::vector<double> historyMs[2]; // per history form
            std::vector<double> plainMs[3]; // per form
            long long rows = 0;
            for (int i = 0; i < runs; ++i) {
                clearHistory(*c);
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
                    plainMs[static_cast<int>(form)].push_back(plainExport(*c, jan1, dec31, form));
                    if (rowsOfDestinations(*c) != rows || differences(*c) != 0) {
                        std::fprintf(stderr, "the plain SQL wrote other rows than SetExporta\n");
                        return 1;
                    }
                }
                // Each form of the history after the calendar form fastest so far: the
                // history's part of the cost is the same after every one.
                int fastest = 0;
                for (int f = 1; f < 3; ++f)
                    if (cmpbench::median(plainMs[f]) < cmpbench::median(plainMs[fastest]))
                        fastest = f;
                for (const History history : {History::Joined, History::ReadBack}) {
                    clearDestinations(*c);
                    historyMs[static_cast<int>(history) - 1].push_back(plainExport(
                        *c, jan1, dec31, static_cast<Form>(fastest), history, &args));
                    if (rowsOfDestinations(*c) != rows || differences(*c) != 0
                        || historyDifferences(*c) != 0) {
                        std::fprintf(stderr, "the plain SQL wrote other rows or another history"
                                             " than SetExporta\n");
                        return 1;
                    }
                    clearNewestBatch(*c);
                }
            }
            const double e = cmpbench::median(exportMs);
            const double m[3] = {cmpbench::median(plainMs[0]), cmpbench::median(plainMs[1]),
                                 cmpbench::median(plainMs[2])};
            const double p = std::min({m[0], m[1], m[2]});
            const double hj = cmpbench::median(historyMs[0]);
            const double hr = cmpbench::median(historyMs[1]);
            const double h = std::min(hj, hr);
            std::printf("  %6d %8lld %9.1fms %9.1fms %9.1fms %9.1fms %6.2f %9.1fms %9.1fms %6.2f\n",
                        size, rows, e, m[0], m[1], m[2], e / p, hj, hr, e / h);
            if (size == 1000)
                good = holidayRun(dispatcher, *c, args, size, jan1, dec31) && good;
        }
        std::printf("  (medians; ratio: SetExporta / the fastest plain form, the floor; +h: the"
                    " fastest plain form so far with the batch of history too, its days and"
                    " series joined from the origin or read back from the rows written; the"
                    " faster is the second floor, then ratio: SetExporta / it)\n");
    }
    return good ? 0 : 1;
}
