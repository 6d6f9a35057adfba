// CalculaEntregas of a year for one branch and periodicity, with 10, 1,000 and 5,000 branches
// holding a year each, on SQLite and (when a cluster is named) PostgreSQL: into an emptied
// window, over a window whose every day differs from the calculation (its DTANTPROXENT
// cleared), and over its own unchanged days (which it leaves alone). Its floor, measured in the
// same run on the same branch, is the plain SQL that does the changed window's work with
// everything already known: one transaction of one UPDATE ... FROM VALUES setting the columns
// the method sets on the days whose DTANTPROXENT was cleared, and the same batch of history
// the method writes (its CALEHIST row, RETURNING its number, and the series' CALEHISTSERIE
// row: DTANTPROXENT is no change the history keeps), both checked equal to the method's. The
// version bump of the branch is left out, so the floor is a lower bound. The day calculation
// itself is pure C++ and far below it.
#include "bench/bench_support.h"

#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "platform/db/connection_pool.h"
#include "server/rules/dispatcher.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

using cmpbench::Clock;
using hostfw::db::Params;

namespace {

constexpr int calls = 20;
const int sizes[] = {10, 1000, 5000};

struct Figures {
    double freshMs = 0;   // into an emptied window
    double changedMs = 0; // over days that all differ
    double recalcMs = 0;  // over the days of the previous calculation
    double floorMs = 0;
    double rowMs = 0; // each of the branches in a row
};

// The rows the method wrote, as the VALUES of one INSERT. Dates come from the database and are
// written by our own formatting, so the text is ours.
std::string valuesOf(hostfw::db::Connection& c, const std::string& branch,
                     const std::string& peri)
{
    const auto p = c.select("SELECT DTENTREGA, DTANTPROXENT, IDORIGEM FROM CALECOMP"
                            " WHERE CDFILIAL = :B AND CDPERIENTR = :P ORDER BY DTENTREGA",
                            Params().set("B", branch).set("P", peri));
    std::string values;
    for (const auto& r : p.rows) {
        const auto date = [](const hostfw::Variant& v) {
            return v.isNull() ? std::string("NULL") : "'" + v.toDate().iso() + "'";
        };
        values += std::string(values.empty() ? "" : ", ") + "('" + branch + "', '" + peri
                  + "', " + date(r.at(0)) + ", " + date(r.at(1)) + ", '" + r.at(2).toText()
                  + "')";
    }
    return values;
}

// The UPDATE a DBA would write to set the columns of the days whose DTANTPROXENT is not null
// back to what the method wrote, from one VALUES list (PostgreSQL types its columns by the
// literals, so they are typed dates there).
std::string updateOf(hostfw::db::Connection& c, hostfw::db::Engine engine,
                     const std::string& branch, const std::string& peri)
{
    const bool pg = engine == hostfw::db::Engine::PostgreSQL;
    const auto p = c.select("SELECT DTENTREGA, DTANTPROXENT, DTORIGEM FROM CALECOMP"
                            " WHERE CDFILIAL = :B AND CDPERIENTR = :P"
                            " AND DTANTPROXENT IS NOT NULL ORDER BY DTENTREGA",
                            Params().set("B", branch).set("P", peri));
    const auto date = [pg](const hostfw::Variant& v) {
        if (v.isNull())
            return std::string(pg ? "CAST(NULL AS date)" : "NULL");
        return (pg ? "DATE '" : "'") + v.toDate().iso() + "'";
    };
    std::string values;
    for (const auto& r : p.rows)
        values += std::string(values.empty() ? "" : ", ") + "(" + date(r.at(0)) + ", "
                  + date(r.at(1)) + ", " + date(r.at(2)) + ")";
    return "UPDATE CALECOMP SET DTANTPROXENT = V.column2, IDORIGEM = 'C', DTORIGEM = V.column3,"
           " CDFILIORIG = NULL, CDOPERULTALT = 'DEMO', DTULTALT = CURRENT_TIMESTAMP FROM (VALUES "
           + values + ") AS V WHERE CALECOMP.CDFILIAL = '" + branch
           + "' AND CALECOMP.CDPERIENTR = '" + peri + "' AND CALECOMP.DTENTREGA = V.column1";
}

// A batch of the history as text: its header but the time, its days and its series.
std::string batchText(hostfw::db::Connection& c, long long batch)
{
    std::string text;
    for (const char* sql :
         {"SELECT CDOPERADOR, NMMETODO, DSARGUMENTOS, NRLOTEDESF FROM CALEHIST WHERE NRLOTE = :N",
          "SELECT CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEMANT, DTORIGEMANT, CDFILIORIGANT,"
          " IDORIGEMNOV, DTORIGEMNOV, CDFILIORIGNOV FROM CALEHISTDIA WHERE NRLOTE = :N"
          " ORDER BY CDFILIAL, CDPERIENTR, DTENTREGA",
          "SELECT CDFILIAL, CDPERIENTR, QTINCL, QTEXCL FROM CALEHISTSERIE WHERE NRLOTE = :N"
          " ORDER BY CDFILIAL, CDPERIENTR"}) {
        for (const auto& r : c.select(sql, Params().set("N", batch)).rows) {
            for (const auto& v : r)
                text += (v.isNull() ? std::string("-") : v.toText()) + "|";
            text += "\n";
        }
        text += "--\n";
    }
    return text;
}

long long newestBatch(hostfw::db::Connection& c)
{
    return c.select("SELECT MAX(NRLOTE) FROM CALEHIST").rows.at(0).at(0).toInteger();
}

Figures measure(cmpserver::Dispatcher& dispatcher, hostfw::db::Connection& c,
                hostfw::db::Engine engine, const std::string& peri, const hostfw::Date& jan1,
                int branches)
{
    const hostfw::Date dec31(jan1.year(), 12, 31);
    const auto calculate = [&](const std::string& branch) {
        const auto res = dispatcher.call("DEMO", cmpserver::Dispatcher::objectName,
                                         "CalculaEntregas",
                                         {branch, peri, jan1.iso(), jan1.iso(), 12, "S"});
        if (!res.value("ok", false)) {
            std::fprintf(stderr, "CalculaEntregas refused: %s\n", res.dump().c_str());
            std::exit(1);
        }
    };
    const Params window = Params().set("B", "B000").set("P", peri).set("F", jan1).set("L", dec31);
    const char* const clear = "DELETE FROM CALECOMP WHERE CDFILIAL = :B AND CDPERIENTR = :P"
                              " AND DTENTREGA >= :F AND DTENTREGA <= :L";
    Figures f;
    auto t = Clock::now();
    for (int i = 0; i < branches; ++i)
        calculate(cmpbench::branchCode(i));
    f.rowMs = cmpbench::msSince(t) / branches;
    // As autovacuum would soon after such a load: the pooled sessions' plans, made while the
    // table was small, are remade for its size.
    if (c.engine() == hostfw::db::Engine::PostgreSQL)
        c.executeScript("ANALYZE");

    std::vector<double> fresh, changed, recalc, floor;
    const std::string written = valuesOf(c, "B000", peri);
    const std::string update = updateOf(c, engine, "B000", peri);
    const char* const clearNext = "UPDATE CALECOMP SET DTANTPROXENT = NULL WHERE CDFILIAL = :B"
                                  " AND CDPERIENTR = :P AND DTENTREGA >= :F AND DTENTREGA <= :L";
    // The floors' rows must be the method's, and the method's every time what it wrote first.
    const auto sameRows = [&](const char* floorName) {
        if (valuesOf(c, "B000", peri) != written) {
            std::fprintf(stderr, "the %s wrote other rows than CalculaEntregas first did\n",
                         floorName);
            std::exit(1);
        }
    };
    // The method's batch over the changed window, as the floor must write it.
    std::string changedBatch;
    std::string changedArgs;
    for (int i = 0; i < calls; ++i) {
        c.execute(clear, window);
        t = Clock::now();
        calculate("B000");
        fresh.push_back(cmpbench::msSince(t));
        sameRows("CalculaEntregas");

        c.execute(clearNext, window);
        t = Clock::now();
        calculate("B000");
        changed.push_back(cmpbench::msSince(t));
        sameRows("CalculaEntregas");
        if (i == 0) {
            const long long batch = newestBatch(c);
            changedBatch = batchText(c, batch);
            changedArgs = c.select("SELECT DSARGUMENTOS FROM CALEHIST WHERE NRLOTE = :N",
                                   Params().set("N", batch))
                              .rows.at(0)
                              .at(0)
                              .toText();
        }

        t = Clock::now();
        calculate("B000");
        recalc.push_back(cmpbench::msSince(t));
        sameRows("CalculaEntregas");

        c.execute(clearNext, window);
        t = Clock::now();
        {
            hostfw::db::Transaction tx(c);
            c.execute(update);
            const long long batch =
                c.select("INSERT INTO CALEHIST (CDOPERADOR, DTHRALTER, NMMETODO, DSARGUMENTOS)"
                         " VALUES ('DEMO', :T, 'CalculaEntregas', :A) RETURNING NRLOTE",
                         Params().set("T", hostfw::utcSecondText()).set("A", changedArgs))
                    .rows.at(0)
                    .at(0)
                    .toInteger();
            c.execute("INSERT INTO CALEHISTSERIE (NRLOTE, CDFILIAL, CDPERIENTR)"
                      " VALUES (:N, :B, :P)",
                      Params().set("N", batch).set("B", "B000").set("P", peri));
            tx.commit();
        }
        floor.push_back(cmpbench::msSince(t));
        sameRows("floor");
        if (batchText(c, newestBatch(c)) != changedBatch) {
            std::fprintf(stderr, "the floor wrote another batch of history than"
                                 " CalculaEntregas\n");
            std::exit(1);
        }
    }
    f.freshMs = cmpbench::median(fresh);
    f.changedMs = cmpbench::median(changed);
    f.recalcMs = cmpbench::median(recalc);
    f.floorMs = cmpbench::median(floor);
    return f;
}

} // namespace

int main()
{
    const hostfw::Date jan1(hostfw::Date::today().year(), 1, 1);
    for (const hostfw::db::Engine engine : cmpbench::benchEngines()) {
        const std::string url = cmpbench::makeDemoDatabase("calculate", engine);
        auto c = hostfw::db::Connection::open(url);
        // A weekly periodicity that has delivery days.
        const auto peri = c->select("SELECT P.CDPERIENTR FROM PERIENTR P"
                                    " WHERE P.IDTIPODIA = 'S' AND EXISTS (SELECT 1 FROM"
                                    " DIASENTR D WHERE D.CDPERIENTR = P.CDPERIENTR) ORDER BY 1");
        const std::string code = peri.rows.at(0).at(0).toText();
        hostfw::db::ConnectionPool pool(url, 1);
        cmpserver::Dispatcher dispatcher(pool);

        std::printf("CalculaEntregas of a year, periodicity %s, %s\n", code.c_str(),
                    cmpbench::engineName(engine).c_str());
        std::printf("  %6s %9s %9s %9s %9s %7s %9s\n", "branch", "fresh", "changed",
                    "unchanged", "floor", "ratio", "in a row");
        int have = 0;
        for (const int size : sizes) {
            cmpbench::addBranches(url, size - have, have);
            have = size;
            const Figures f = measure(dispatcher, *c, engine, code, jan1, size);
            std::printf("  %6d %9.2f %9.2f %9.2f %9.2f %7.2f %9.2f\n", size, f.freshMs,
                        f.changedMs, f.recalcMs, f.floorMs, f.changedMs / f.floorMs, f.rowMs);
        }
        const long long rows = c->select("SELECT COUNT(*) FROM CALECOMP WHERE CDFILIAL >= 'B'")
                                   .rows.at(0)
                                   .at(0)
                                   .toInteger();
        std::printf("  (ms, medians of %d; fresh: into an emptied window; changed: over days that"
                    " all differ; unchanged: over its own days; floor: for the changed window,"
                    " one UPDATE ... FROM VALUES of the same rows' columns and the same batch of"
                    " history in one transaction, then ratio: changed / floor; in a row: per"
                    " branch over all of them, %lld rows)\n",
                    calls, rows);
    }
    return 0;
}
