// A page of the change history on a history grown for years: GetHistCaleComp of one series
// after N batches (1,000,000 unless given as the first argument), the first page, one deep in
// the history and the last, and DesfazCaleComp turned down by a later batch, through the real
// dispatcher, and then the prune of the whole history. Prints the plan of every statement the
// history serves. SQLite, and PostgreSQL
// too when HOSTFW_BENCH_PG_URL (or HOSTFW_TEST_PG_URL) names a cluster.
#include "bench/bench_support.h"

#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "platform/db/connection_pool.h"
#include "platform/db/dialect.h"
#include "server/rules/dispatcher.h"
#include "server/rules/history_methods.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>

using cmpbench::Clock;
using hostfw::db::Engine;
using hostfw::db::Params;

namespace {

constexpr int runs = 51;
constexpr int page = 100;

// N batches: each removed a day of 0001/01, every fourth one also of 0002/01 (an export's
// second branch) and one in a thousand of 0003/01; every tenth one undid the one before it.
// Written by SQL, as the recorder would, in one transaction.
void fillHistory(hostfw::db::Connection& c, long long n)
{
    const bool pg = c.engine() == Engine::PostgreSQL;
    const std::string numbers =
        pg ? "WITH G(I) AS (SELECT generate_series(1, " + std::to_string(n) + ")) "
           : "WITH RECURSIVE G(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM G WHERE I < "
                 + std::to_string(n) + ") ";
    const std::string day = pg ? "DATE '2020-01-01' + CAST(H.NRLOTE % 3000 AS integer)"
                               : "date('2020-01-01', '+' || (H.NRLOTE % 3000) || ' days')";
    hostfw::db::Transaction tx(c);
    c.execute(numbers
              + "INSERT INTO CALEHIST (CDOPERADOR, DTHRALTER, NMMETODO, DSARGUMENTOS)"
                " SELECT 'DEMO', '2024-01-01T12:00:00Z', 'DelCaleCompDia',"
                " '[\"0001\",\"01\",\"2024-02-05\"]' FROM G");
    c.execute("UPDATE CALEHIST SET NMMETODO = 'DesfazCaleComp', NRLOTEDESF = NRLOTE - 1,"
              " DSARGUMENTOS = '[1]' WHERE NRLOTE % 10 = 0");
    c.execute("INSERT INTO CALEHISTSERIE (NRLOTE, CDFILIAL, CDPERIENTR, QTINCL, QTEXCL)"
              " SELECT NRLOTE, '0001', '01', 0, 1 FROM CALEHIST");
    c.execute("INSERT INTO CALEHISTSERIE (NRLOTE, CDFILIAL, CDPERIENTR, QTINCL, QTEXCL)"
              " SELECT NRLOTE, '0002', '01', 0, 1 FROM CALEHIST WHERE NRLOTE % 4 = 0");
    c.execute("INSERT INTO CALEHISTSERIE (NRLOTE, CDFILIAL, CDPERIENTR, QTINCL, QTEXCL)"
              " SELECT NRLOTE, '0003', '01', 0, 1 FROM CALEHIST WHERE NRLOTE % 1000 = 7");
    c.execute("INSERT INTO CALEHISTDIA (NRLOTE, CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEMANT)"
              " SELECT H.NRLOTE, '0001', '01', " + day + ", 'C' FROM CALEHIST H");
    tx.commit();
    c.executeScript("ANALYZE");
}

// Sample values for the statements' names.
Params sampleParams(const std::string& sql, long long middle)
{
    Params p;
    static const std::regex name(":(P_[A-Z]+)");
    for (auto it = std::sregex_iterator(sql.begin(), sql.end(), name);
         it != std::sregex_iterator(); ++it) {
        const std::string n = (*it)[1].str();
        if (p.findParam(n))
            continue;
        if (n == "P_CDFILIAL")
            p.set(n, std::string("0001"));
        else if (n == "P_CDPERIENTR")
            p.set(n, std::string("01"));
        else if (n == "P_DATA")
            p.set(n, *hostfw::Date::parseIso("2021-06-01"));
        else if (n == "P_LIMITE")
            p.set(n, static_cast<long long>(page + 1));
        else
            p.set(n, middle);
    }
    return p;
}

void printPlans(hostfw::db::Connection& c, long long middle)
{
    const bool pg = c.engine() == Engine::PostgreSQL;
    for (const auto& [what, sql] : cmpserver::Internal::historyStatements(c.dialect())) {
        std::printf("  plan of %s:\n", what.c_str());
        // Rolled back: the last statement is a DELETE.
        hostfw::db::Transaction tx(c);
        const auto plan = c.select((pg ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + sql,
                                   sampleParams(sql, middle));
        for (const auto& r : plan.rows)
            std::printf("    %s\n", r.at(pg ? 0 : 3).toText().c_str());
    }
}

double call(cmpserver::Dispatcher& d, const char* method, const nlohmann::json& args,
            bool wantOk, nlohmann::json* answer = nullptr)
{
    const auto t = Clock::now();
    nlohmann::json res = d.call("DEMO", cmpserver::Dispatcher::objectName, method, args);
    const double ms = cmpbench::msSince(t);
    if (res.value("ok", false) != wantOk) {
        std::fprintf(stderr, "%s: %s\n", method, res.dump().substr(0, 300).c_str());
        std::exit(1);
    }
    if (answer)
        *answer = std::move(res);
    return ms;
}

// Median and the 95th of `runs` calls.
void timeCalls(const char* what, const std::function<double()>& once)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i)
        ms.push_back(once());
    std::sort(ms.begin(), ms.end());
    std::printf("  %-62s median %6.2f ms, 95th %6.2f ms\n", what, cmpbench::median(ms),
                ms[ms.size() * 95 / 100]);
}

} // namespace

int main(int argc, char** argv)
{
    const long long batches = argc > 1 ? std::atoll(argv[1]) : 1000000;
    for (const Engine engine : cmpbench::benchEngines()) {
        const std::string url = cmpbench::makeDemoDatabase("history_page", engine);
        auto c = hostfw::db::Connection::open(url);
        const auto t = Clock::now();
        fillHistory(*c, batches);
        const long long last =
            c->select("SELECT MAX(NRLOTE) FROM CALEHIST").rows.at(0).at(0).toInteger();
        const long long middle = last / 2 + 3; // not an undo, not undone
        std::printf("%s, %lld batches (%.0f s to write); pages of %d of 0001/01:\n",
                    cmpbench::engineName(engine).c_str(), last, cmpbench::msSince(t) / 1000,
                    page);
        printPlans(*c, middle);

        hostfw::db::ConnectionPool pool(url, 2);
        cmpserver::Dispatcher dispatcher(pool);
        nlohmann::json answer;
        bool checked = true;
        timeCalls("GetHistCaleComp, the first page", [&] {
            const double ms = call(dispatcher, "GetHistCaleComp", {"0001", "01", page, 0}, true,
                                   &answer);
            checked = checked && answer["data"]["rows"].size() == page
                      && answer["args"][3] == answer["data"]["rows"].back()[0];
            return ms;
        });
        timeCalls("GetHistCaleComp, a page from the middle", [&] {
            return call(dispatcher, "GetHistCaleComp", {"0001", "01", page, middle}, true);
        });
        timeCalls("GetHistCaleComp, the last page", [&] {
            const double ms = call(dispatcher, "GetHistCaleComp", {"0001", "01", page, 60}, true,
                                   &answer);
            checked = checked && answer["args"][3] == 0;
            return ms;
        });
        timeCalls("GetHistCaleComp, a page of 500 from the middle", [&] {
            return call(dispatcher, "GetHistCaleComp", {"0001", "01", 500, middle}, true);
        });
        timeCalls("GetHistCaleComp of 0003/01 (1 batch in 1,000), the first page", [&] {
            return call(dispatcher, "GetHistCaleComp", {"0003", "01", page, 0}, true);
        });
        timeCalls("GetHistCaleComp of 0003/01, a page from the middle", [&] {
            return call(dispatcher, "GetHistCaleComp", {"0003", "01", page, middle}, true);
        });
        timeCalls("DesfazCaleComp of the middle, refused (later batch)", [&] {
            return call(dispatcher, "DesfazCaleComp", {middle}, false);
        });
        if (!checked) {
            std::fprintf(stderr, "the pages did not say where the next one starts\n");
            return 1;
        }
        // All but the newest batch are from the same day: the whole history pruned at once.
        const auto p = Clock::now();
        const long long pruned =
            cmpserver::Internal::pruneHistory(*c, *hostfw::Date::parseIso("2024-01-02"));
        std::printf("  history prune of %lld batches (their series and days with them): %.1f s\n",
                    pruned, cmpbench::msSince(p) / 1000);
    }
    return 0;
}
