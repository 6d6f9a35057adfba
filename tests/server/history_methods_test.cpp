#include "tests/server/rules_fixture.h"

#include "platform/core/date.h"
#include "platform/core/text.h"
#include "platform/db/dialect.h"
#include "server/rules/history_methods.h"

#include <regex>
#include <set>

namespace cmpserver::testing {

namespace {

using hostfw::db::Params;
using json = nlohmann::json;

// 0001 has calculated Mondays of 01 in February 2024 and a day added by hand; 0004 has
// calculated Fridays of 05 there. Every change must come back whole on undo, DTANTPROXENT
// included.
class History : public RulesTest {
protected:
    void SetUp() override
    {
        RulesTest::SetUp();
        if (IsSkipped())
            return;
        seed("0001", "01", {"2024-02-05", "2024-02-12", "2024-02-19", "2024-02-26"}, "C");
        seed("0001", "01", {"2024-02-14"}, "M");
        seed("0001", "05", {"2024-02-02", "2024-02-16"}, "M");
        seed("0004", "05", {"2024-02-09", "2024-02-23"}, "C");
        // The seeded series chained as the server chains them (a day that is not there).
        ok("DelCaleCompDia", {"0001", "01", "2025-01-06"});
        ok("DelCaleCompDia", {"0001", "05", "2025-01-06"});
        ok("DelCaleCompDia", {"0004", "05", "2025-01-06"});
    }

    long long version(const std::string& branch)
    {
        return count("SELECT NRVERSAO FROM CALEVERS WHERE CDFILIAL = '" + branch + "'");
    }
    long long latestBatch() { return count("SELECT MAX(NRLOTE) FROM CALEHIST"); }
    json history(const std::string& branch, const std::string& peri,
                 const std::string& op = "ADM")
    {
        return ok("GetHistCaleComp", {branch, peri}, op)["data"];
    }
    // The newest row of a series' history as {name: value}.
    json newest(const std::string& branch, const std::string& peri,
                const std::string& op = "ADM")
    {
        const json h = history(branch, peri, op);
        json row = json::object();
        for (std::size_t i = 0; i < h["fields"].size(); ++i)
            row[h["fields"][i]["name"].get<std::string>()] = h["rows"].at(0).at(i);
        return row;
    }
};

TEST_P(History, EachKindOfChangeIsRecordedAndUndoneWhole)
{
    struct Case {
        const char* name;
        std::string method;
        json args;
        long long added;   // in 0001/01 (0004/05 for the export)
        long long removed;
    };
    const std::vector<Case> cases{
        {"days added and removed on the screen", "SetCaleComp",
         deltaArgs({insert("0001", "01", "2024-02-21"), remove("0001", "01", "2024-02-12")}), 1,
         1},
        {"one day removed", "DelCaleCompDia", {"0001", "01", "2024-02-19"}, 0, 1},
        {"a month removed", "DelCaleCompMes", {"0001", "01", "2024-01-01", "02/2024"}, 0, 5},
        {"a year removed", "DelCaleCompAno", {"0001", "01", "2024-01-01", "2024"}, 0, 5},
        {"a calculation keeps the day by hand", "CalculaEntregas",
         {"0001", "01", "2024-02-01", "2024-01-01", 2, "S"}, 4, 0},
        {"an export to two destinations", "SetExporta",
         {"0001", "_05_", "_0002_0004_", " ", "2024-02-01", "2024-03-31", "", "ADM"}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = snapshot();
        const bool isExport = c.method == "SetExporta";
        const std::string branch = isExport ? "0004" : "0001";
        const std::string peri = isExport ? "05" : "01";
        const long long v0 = version(branch);
        ok(c.method, c.args);
        const long long batch = latestBatch();
        const json row = newest(branch, peri);
        EXPECT_EQ(row["NRLOTE"], batch);
        EXPECT_EQ(row["NMMETODO"], c.method);
        EXPECT_EQ(row["CDOPERADOR"], "ADM");
        EXPECT_EQ(row["NMOPERADOR"], "Administrador");
        EXPECT_EQ(row["QTINCL"], c.added);
        EXPECT_EQ(row["QTEXCL"], c.removed);
        EXPECT_NE(snapshot(), before);

        const json undone = ok("DesfazCaleComp", {batch});
        EXPECT_EQ(snapshot(), before);
        // The undo bumps the versions of its branches once and is a batch of its own.
        EXPECT_EQ(version(branch), v0 + 2);
        const json undo = newest(branch, peri);
        EXPECT_EQ(undo["NMMETODO"], "DesfazCaleComp");
        EXPECT_EQ(undo["NRLOTEDESF"], batch);
        EXPECT_EQ(undo["QTINCL"], c.removed);
        EXPECT_EQ(undo["QTEXCL"], c.added);
        EXPECT_FALSE(undone["data"]["rows"].empty());
        refused("DesfazCaleComp", {batch}, "já foi desfeito pelo lote");
    }
    // The export reached 0002 only from its processing date (15 March): nothing there.
    EXPECT_EQ(count("SELECT COUNT(*) FROM CALEHISTSERIE S JOIN CALEHIST H"
                    " ON H.NRLOTE = S.NRLOTE WHERE H.NMMETODO = 'SetExporta'"),
              1);
}

// A recalculation writes over in place the days it gives again: only those whose origin or
// rule day it changes are in the batch, and the undo puts them back as they were.
TEST_P(History, ACalculationOverItsOwnDatesRecordsTheDaysItChanged)
{
    exec("UPDATE CALECOMP SET IDORIGEM = 'E', CDFILIORIG = '0004' WHERE CDFILIAL = '0001'"
         " AND CDPERIENTR = '01' AND DTENTREGA = '2024-02-12'");
    exec("UPDATE CALECOMP SET DTORIGEM = '2024-02-18' WHERE CDFILIAL = '0001'"
         " AND CDPERIENTR = '01' AND DTENTREGA = '2024-02-19'");
    const auto before = snapshot();
    ok("CalculaEntregas", {"0001", "01", "2024-02-01", "2024-01-01", 1, "S"});
    const long long batch = latestBatch();
    const json row = newest("0001", "01");
    EXPECT_EQ(row["NRLOTE"], batch);
    EXPECT_EQ(row["QTINCL"], 0);
    EXPECT_EQ(row["QTEXCL"], 0);
    const auto p = m_conn->select(
        "SELECT DTENTREGA, IDORIGEMANT, DTORIGEMANT, IDORIGEMNOV, DTORIGEMNOV FROM CALEHISTDIA"
        " WHERE NRLOTE = :N ORDER BY DTENTREGA",
        Params().set("N", batch));
    std::vector<std::string> days;
    for (const auto& r : p.rows) {
        std::string line;
        for (std::size_t i = 0; i < r.size(); ++i)
            line += (i ? "|" : "")
                    + (r[i].isEmpty() ? std::string()
                                      : i % 2 == 0 ? r[i].toDate().iso() : r[i].toText());
        days.push_back(line);
    }
    EXPECT_EQ(days, (std::vector<std::string>{"2024-02-12|E||C|", "2024-02-19|C|2024-02-18|C|"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM CALECOMP WHERE CDFILIAL = '0001' AND CDPERIENTR = '01'"
                    " AND IDORIGEM = 'C' AND DTORIGEM IS NULL AND CDFILIORIG IS NULL"),
              4);

    ok("DesfazCaleComp", {batch});
    EXPECT_EQ(snapshot(), before);
}

TEST_P(History, AnUndoCanBeUndoneAndUndosWalkBackFromTheLatest)
{
    const auto start = snapshot();
    ok("DelCaleCompDia", {"0001", "01", "2024-02-12"});
    const long long first = latestBatch();
    const auto afterFirst = snapshot();
    ok("SetCaleComp", deltaArgs({insert("0001", "01", "2024-02-12")}));
    const long long second = latestBatch();
    refused("DesfazCaleComp", {first},
            "o lote " + std::to_string(second)
                + " (Inclusão/exclusão de dias na tela, operador ADM) alterou depois");
    EXPECT_EQ(count("SELECT COUNT(*) FROM CALEHIST"), 5); // set-up 3, two changes, no undo
    ok("DesfazCaleComp", {second});
    EXPECT_EQ(snapshot(), afterFirst);
    ok("DesfazCaleComp", {first});
    EXPECT_EQ(snapshot(), start);
    // The day put back was last changed by that undo.
    EXPECT_EQ(count("SELECT COUNT(*) FROM CALECOMP WHERE CDFILIAL = '0001' AND CDPERIENTR = '01'"
                    " AND DTENTREGA = '2024-02-12' AND CDOPERULTALT = 'ADM'"
                    " AND DTULTALT IS NOT NULL"),
              1);
    // Undoing the undo puts the change back.
    ok("DesfazCaleComp", {latestBatch()});
    EXPECT_EQ(snapshot(), afterFirst);
    EXPECT_EQ(newest("0001", "01")["DSALTERACAO"],
              "Desfaz o lote " + std::to_string(latestBatch() - 1));
}

TEST_P(History, UndoIsRefusedWhenItCannotRestoreSafely)
{
    // A call that changed nothing is listed but has nothing to undo.
    ok("DelCaleCompDia", {"0001", "01", "2024-02-13"});
    const long long nothing = latestBatch();
    EXPECT_EQ(newest("0001", "01")["QTEXCL"], 0);
    refused("DesfazCaleComp", {nothing}, "não alterou nenhum dia");
    refused("DesfazCaleComp", {987654}, "Lote de alteração 987654 não encontrado");

    // A day changed outside the history.
    ok("DelCaleCompDia", {"0001", "01", "2024-02-19"});
    const long long removal = latestBatch();
    seed("0001", "01", {"2024-02-19"}, "M");
    const auto before = snapshot();
    refused("DesfazCaleComp", {removal}, "o dia 19/02/2024 da filial 0001 foi alterado depois");
    EXPECT_EQ(snapshot(), before);
    exec("DELETE FROM CALECOMP WHERE DTENTREGA = '2024-02-19'");

    // The branch's processing date has passed the batch's days.
    exec("UPDATE FILIAL SET DTPROC = '2024-03-01' WHERE CDFILIAL = '0001'");
    refused("DesfazCaleComp", {removal}, "anterior à data de processamento (01/03/2024)");
}

TEST_P(History, TheOperatorNeedsTheRightsOnEveryBranchOfTheBatch)
{
    ok("SetExporta", {"0001", "_05_", "_0002_0004_", " ", "2024-02-01", "2024-03-31", "", "ADM"});
    const long long exportBatch = latestBatch();
    restrictBranches(); // OPER2 has 0001 and 0002, ADM none
    const auto before = snapshot();
    refused("DesfazCaleComp", {exportBatch}, "0004", "OPER2");
    EXPECT_EQ(snapshot(), before);
    refused("GetHistCaleComp", {"0004", "05"}, "0004", "OPER2");
    // His own branch's history he reads, and a batch of it only he undoes.
    ok("DelCaleCompDia", {"0001", "05", "2024-02-16"}, "OPER2");
    EXPECT_EQ(newest("0001", "05", "OPER2")["CDOPERADOR"], "OPER2");
    ok("DesfazCaleComp", {latestBatch()}, "OPER2");
    refused("DesfazCaleComp", {exportBatch}, "0004", "ADM");
    exec("UPDATE PARAMGERAL SET IDRESTRFILIOPER = 'N'");
    ok("DesfazCaleComp", {exportBatch}, "ADM");
}

// An export to many branches is undone whole, however many series it changed.
// A day exported again from another branch is a change of its own: undone, it comes back with
// the branch it came from before, and the first export can no longer be undone over it.
TEST_P(History, AnExportOverExportedDaysKeepsWhereEachDayCameFrom)
{
    seed("0002", "05", {"2024-02-02", "2024-02-16"}, "M");
    const json fromFirst = {"0001", "_05_", "_0004_", " ", "2024-02-01", "2024-02-29", "", "ADM"};
    ok("SetExporta", fromFirst);
    const long long first = latestBatch();
    const auto exported = snapshot();
    json fromSecond = fromFirst;
    fromSecond[0] = "0002";
    ok("SetExporta", fromSecond);
    const long long second = latestBatch();
    EXPECT_EQ(count("SELECT COUNT(*) FROM CALEHISTDIA WHERE NRLOTE = " + std::to_string(second)
                    + " AND CDFILIAL = '0004' AND IDORIGEMANT = 'E' AND IDORIGEMNOV = 'E'"
                      " AND CDFILIORIGANT = '0001' AND CDFILIORIGNOV = '0002'"),
              2);
    EXPECT_NE(snapshot(), exported);
    refused("DesfazCaleComp", {first}, "alterou depois os mesmos dias");
    ok("DesfazCaleComp", {second});
    EXPECT_EQ(snapshot(), exported);
}

TEST_P(History, AnExportToManyBranchesIsUndoneInOneGo)
{
    exec("BEGIN");
    for (int i = 0; i < 520; ++i)
        exec("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, IDCNTRRESC, DTPROC)"
             " VALUES (:C, :N, 'N', '2024-01-01')",
             Params().set("C", std::to_string(5000 + i)).set("N", "Loja"));
    exec("COMMIT");
    const auto before = snapshot();
    ok("SetExporta", {"0001", "T", "", "T", "2024-02-01", "2024-02-29", "", "ADM"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM CALEHISTSERIE WHERE NRLOTE = (SELECT MAX(NRLOTE)"
                    " FROM CALEHIST)"),
              521 * 2); // 0004 and the new ones, both periodicities; 0002 starts in March
    ok("DesfazCaleComp", {latestBatch()});
    EXPECT_EQ(snapshot(), before);
}


// Pages of a series' history, each saying where the next one starts, make up the whole list;
// a number beyond any batch (PostgreSQL's integer column included) is simply above them all.
TEST_P(History, PagesOfTheHistoryMakeUpTheWholeList)
{
    for (int i = 0; i < 6; ++i)
        ok("DelCaleCompDia", {"0001", "01", "2024-02-0" + std::to_string(i + 1)});
    ok("DelCaleCompDia", {"0004", "05", "2024-02-09"}); // another series, between
    ok("DelCaleCompDia", {"0001", "01", "2024-02-12"});
    const auto numbers = [](const json& answer) {
        std::vector<long long> out;
        for (const json& r : answer["data"]["rows"])
            out.push_back(r.at(0).get<long long>());
        return out;
    };
    const std::vector<long long> all = numbers(ok("GetHistCaleComp", {"1", "1"}));
    ASSERT_EQ(all.size(), 8u); // set-up's one, six, the last
    ASSERT_TRUE(std::is_sorted(all.rbegin(), all.rend()));

    for (const long long size : {1ll, 3ll, 8ll, 500ll}) {
        SCOPED_TRACE("pages of " + std::to_string(size));
        std::vector<long long> paged;
        json before = 0;
        int pages = 0;
        do {
            const json answer = ok("GetHistCaleComp", {"1", "1", size, before});
            EXPECT_EQ(answer["args"][0], "0001");
            EXPECT_EQ(answer["args"][2], size);
            const auto page = numbers(answer);
            EXPECT_LE(static_cast<long long>(page.size()), size);
            paged.insert(paged.end(), page.begin(), page.end());
            before = answer["args"][3];
            // Where the next page starts: the last batch given, while any is left.
            EXPECT_EQ(before, paged.size() < all.size() ? json(page.back()) : json(0));
        } while (before != 0 && ++pages < 20);
        EXPECT_EQ(paged, all);
    }
    // A count alone: the latest batches. Beyond every batch: from the latest. Below the first
    // batch: nothing.
    EXPECT_EQ(numbers(ok("GetHistCaleComp", {"1", "1", 2})),
              (std::vector<long long>{all[0], all[1]}));
    for (const json& beyond : {json(2147483647ll), json(2147483648ll),
                               json(9223372036854775807ll), json(1e15)}) {
        SCOPED_TRACE(beyond.dump());
        const json answer = ok("GetHistCaleComp", {"1", "1", 3, beyond});
        EXPECT_EQ(numbers(answer), (std::vector<long long>{all[0], all[1], all[2]}));
        EXPECT_EQ(answer["args"][3], all[2]);
    }
    const json below = ok("GetHistCaleComp", {"1", "1", 3, all.back()});
    EXPECT_TRUE(below["data"]["rows"].empty());
    EXPECT_EQ(below["args"][3], 0);
    // The rights come first, paged or not.
    restrictBranches();
    refused("GetHistCaleComp", {"0004", "05", 10, 0}, "0004", "OPER2");
}

TEST_P(History, AHistoryPageOutOfRangeIsABadRequest)
{
    const std::vector<std::pair<json, std::string>> cases{
        {{"1", "1", 0}, "argumento 3 (quantidade de lotes) deve ser de 1 a 500"},
        {{"1", "1", 501}, "argumento 3 (quantidade de lotes) deve ser de 1 a 500"},
        {{"1", "1", -1, 0}, "argumento 3"},
        {{"1", "1", 9223372036854775807ll, 0}, "argumento 3"},
        {{"1", "1", 10, -1}, "argumento 4 (lote de início) deve ser 0 ou mais"},
        {{"1", "1", 10, "0"}, "o argumento 4 deve ser inteiro"},
        {{"1", "1", 10, 0, 1}, "GetHistCaleComp espera de 2 a 4 argumento(s), recebeu 5."},
        {{"1"}, "GetHistCaleComp espera de 2 a 4 argumento(s), recebeu 1."},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args.dump());
        try {
            call("GetHistCaleComp", args);
            ADD_FAILURE() << "accepted";
        } catch (const BadRequest& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

// A batch number no batch can have is not found, on either engine, before any statement
// could fail on a number beyond its column.
TEST_P(History, AnUndoOfANumberNoBatchHasIsNotFound)
{
    for (const long long number : {0ll, -1ll, 2147483647ll, 2147483648ll, -2147483649ll,
                                   9223372036854775807ll}) {
        SCOPED_TRACE(number);
        refused("DesfazCaleComp", {number},
                "Lote de alteração " + std::to_string(number) + " não encontrado.");
    }
    refused("DesfazCaleComp", {1e15}, "não encontrado.");
    // Written as a double past 2^53 the number is no longer the one sent.
    EXPECT_THROW(call("DesfazCaleComp", {9.2e18}), BadRequest);
}

// Every statement the history serves reads it through an index, on a history large enough
// for the planner to prefer one: a statement left without its index scans the table.
TEST_P(History, EveryReadOfTheHistoryGoesThroughAnIndex)
{
    const bool pg = engine() == hostfw::db::Engine::PostgreSQL;
    const std::string numbers =
        pg ? "WITH G(I) AS (SELECT generate_series(1, 20000)) "
           : "WITH RECURSIVE G(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM G WHERE I < 20000) ";
    exec(numbers
         + "INSERT INTO CALEHIST (CDOPERADOR, DTHRALTER, NMMETODO, DSARGUMENTOS)"
           " SELECT 'ADM', '2024-01-01T12:00:00Z', 'DelCaleCompDia', '[]' FROM G");
    exec("UPDATE CALEHIST SET NMMETODO = 'DesfazCaleComp', NRLOTEDESF = NRLOTE - 1"
         " WHERE NRLOTE % 10 = 0");
    exec("INSERT INTO CALEHISTSERIE (NRLOTE, CDFILIAL, CDPERIENTR, QTINCL, QTEXCL)"
         " SELECT NRLOTE, CASE WHEN NRLOTE % 3 = 0 THEN '0001' ELSE '0004' END, '05', 0, 1"
         " FROM CALEHIST WHERE NRLOTE > 3");
    exec("INSERT INTO CALEHISTDIA (NRLOTE, CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEMANT)"
         " SELECT NRLOTE, CDFILIAL, '05', "
         + std::string(pg ? "DATE '2020-01-01' + CAST(NRLOTE % 2000 AS integer)"
                          : "date('2020-01-01', '+' || (NRLOTE % 2000) || ' days')")
         + ", 'C' FROM CALEHISTSERIE WHERE NRLOTE > 3");
    // And a calendar of years: the undo reads it by key.
    exec(numbers + "INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM)"
                   " SELECT F.CDFILIAL, P.CDPERIENTR, "
         + std::string(pg ? "DATE '2010-01-01' + CAST(G.I AS integer)"
                          : "date('2010-01-01', '+' || G.I || ' days')")
         + ", 'C' FROM G CROSS JOIN FILIAL F CROSS JOIN PERIENTR P"
           " WHERE G.I <= 1000 AND F.CDFILIAL <> '0001'");
    exec("ANALYZE");
    static const std::regex name(":(P_[A-Z]+)");
    // A table read whole: SQLite's "SCAN X" (also "SCAN X USING INDEX ..."), PostgreSQL's
    // "Seq Scan on x". Only the small tables of the rules may be: operators and branches.
    static const std::regex scan(pg ? R"(Seq Scan on (\w+))" : R"(^SCAN (\w+))");
    const std::set<std::string> small{"O", "F", "operador", "filial"};
    for (const auto& [what, sql] : Internal::historyStatements(m_conn->dialect())) {
        SCOPED_TRACE(what);
        Params params;
        for (auto it = std::sregex_iterator(sql.begin(), sql.end(), name);
             it != std::sregex_iterator(); ++it) {
            const std::string n = (*it)[1].str();
            if (params.findParam(n))
                continue;
            if (n == "P_CDFILIAL")
                params.set(n, std::string("0001"));
            else if (n == "P_CDPERIENTR")
                params.set(n, std::string("05"));
            else if (n == "P_DATA")
                params.set(n, *hostfw::Date::parseIso("2021-01-01"));
            else
                params.set(n, 10003ll);
        }
        const auto plan =
            m_conn->select((pg ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + sql, params);
        std::string text;
        std::vector<std::string> scanned;
        for (const auto& r : plan.rows) {
            const std::string line = hostfw::trim(r.at(pg ? 0 : 3).toText());
            text += line + "\n";
            std::smatch m;
            if (std::regex_search(line, m, scan) && !small.contains(m[1].str()))
                scanned.push_back(m[1].str());
            // SQLite builds an automatic index by reading the table whole, on every call.
            else if (line.find("AUTOMATIC") != std::string::npos)
                scanned.push_back(line);
        }
        EXPECT_TRUE(scanned.empty()) << "read whole: " << scanned.front() << "\n" << text;
    }
}

// Pruning removes whole batches from the oldest up to the first one made on the day: an undo
// pair goes together, an undo kept over a removed batch loses only the reference, and an
// undo of a removed batch is not found.
TEST_P(History, PruningRemovesTheOldestBatchesWholeAndKeepsTheUndosConsistent)
{
    const auto dated = [&](long long batch, const std::string& when) {
        exec("UPDATE CALEHIST SET DTHRALTER = :D WHERE NRLOTE = :N",
             Params().set("D", when).set("N", batch));
    };
    for (long long b = 1; b <= latestBatch(); ++b)
        dated(b, "2023-01-02T10:00:00Z");
    ok("DelCaleCompDia", {"0001", "01", "2024-02-05"});
    const long long removal = latestBatch();
    ok("DesfazCaleComp", {removal});
    const long long itsUndo = latestBatch();
    ok("DelCaleCompDia", {"0001", "01", "2024-02-12"});
    const long long undoneLater = latestBatch();
    const auto afterUndoneLater = days("0001", "01");
    ok("DesfazCaleComp", {undoneLater});
    const long long keptUndo = latestBatch();
    ok("DelCaleCompDia", {"0001", "05", "2024-02-02"});
    const long long kept = latestBatch();
    ok("DelCaleCompDia", {"0004", "05", "2024-02-09"});
    const long long skewed = latestBatch();
    dated(removal, "2023-01-10T08:00:00Z");
    dated(itsUndo, "2023-01-11T08:00:00Z");
    dated(undoneLater, "2023-02-28T23:59:59Z");
    dated(keptUndo, "2023-03-01T00:00:00Z");
    dated(kept, "2023-03-02T09:00:00Z");
    // Another server's clock: made before the day, numbered after a batch made on it.
    dated(skewed, "2023-02-27T09:00:00Z");
    const auto before = snapshot();

    EXPECT_EQ(Internal::pruneHistory(*m_conn, *hostfw::Date::parseIso("2023-01-01")), 0);
    EXPECT_EQ(Internal::pruneHistory(*m_conn, *hostfw::Date::parseIso("2023-03-01")),
              undoneLater);
    EXPECT_EQ(Internal::pruneHistory(*m_conn, *hostfw::Date::parseIso("2023-03-01")), 0);
    EXPECT_EQ(snapshot(), before) << "the calendars are not touched";
    EXPECT_EQ(count("SELECT COUNT(*) FROM CALEHIST"), 3);
    EXPECT_EQ(count("SELECT MIN(NRLOTE) FROM CALEHIST"), keptUndo);
    for (const char* table : {"CALEHISTSERIE", "CALEHISTDIA"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE NRLOTE < "
                        + std::to_string(keptUndo)),
                  0)
            << table;
    if (engine() == hostfw::db::Engine::SQLite) {
        EXPECT_TRUE(m_conn->select("PRAGMA foreign_key_check").rows.empty());
    }

    // The kept undo still says what it did, and no longer points at the batch removed.
    const json undo = newest("0001", "01");
    EXPECT_EQ(undo["NRLOTE"], keptUndo);
    EXPECT_EQ(undo["DSALTERACAO"], "Desfaz o lote " + std::to_string(undoneLater));
    EXPECT_TRUE(undo["NRLOTEDESF"].is_null());
    EXPECT_EQ(history("0001", "01")["rows"].size(), 1u);
    for (const long long gone : {removal, itsUndo, undoneLater})
        refused("DesfazCaleComp", {gone},
                "Lote de alteração " + std::to_string(gone) + " não encontrado.");
    // Undone, it does the removed change again; and the batches after it are still undone.
    ok("DesfazCaleComp", {keptUndo});
    EXPECT_EQ(days("0001", "01"), afterUndoneLater);
    ok("DesfazCaleComp", {kept});
    ok("DesfazCaleComp", {skewed});

    // Everything before a day to come: all but the newest batch, so that no number is given
    // again (SQLite numbers after the highest left).
    const long long all = count("SELECT COUNT(*) FROM CALEHIST");
    const long long last = latestBatch();
    EXPECT_EQ(Internal::pruneHistory(*m_conn, hostfw::Date::today().addDays(1)), all - 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CALEHIST"), 1);
    EXPECT_EQ(Internal::pruneHistory(*m_conn, hostfw::Date::today().addDays(1)), 0);
    ok("DelCaleCompDia", {"0001", "01", "2024-02-19"});
    EXPECT_EQ(latestBatch(), last + 1);
    ok("DesfazCaleComp", {latestBatch()});
}

} // namespace

CMPSERVER_RULES_SUITE(History);

} // namespace cmpserver::testing
