#include "tests/server/rules_fixture.h"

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

} // namespace

CMPSERVER_RULES_SUITE(History);

} // namespace cmpserver::testing
