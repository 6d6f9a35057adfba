/*
 * Checks the server's read methods for branch groupings, branches, periodicities and a branch's
 * processing date. A test sends a method name and a JSON argument list through ok() or refused(),
 * then compares field names, sizes and rows with literal values. The tests of operator access call
 * restrictBranches() first, since the same reads are unrestricted until then.
 */
#include "tests/server/rules_fixture.h"

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;

class BranchMethods : public RulesTest {};

// Takes the cell at position i of every row, counted from 0 in field order, so 1 is CDFILIAL where
// IDMARCADO comes first. A cell that is null or not text makes get<std::string>() throw, which
// fails the test.
std::vector<std::string> column(const json& answer, std::size_t i)
{
    std::vector<std::string> out;
    for (const auto& row : answer["data"]["rows"])
        out.push_back(row[i].get<std::string>());
    return out;
}

std::vector<std::string> names(const json& answer)
{
    std::vector<std::string> out;
    for (const auto& f : answer["data"]["fields"])
        out.push_back(f["name"].get<std::string>());
    return out;
}

TEST_P(BranchMethods, GetAgruFiliGivesEveryGroupingByCode)
{
    const auto r = ok("GetAgruFili", json::array());
    EXPECT_EQ(names(r), (std::vector<std::string>{"CDGRUPFILI", "NMGRUPFILI"}));
    EXPECT_EQ(r["data"]["rows"], json::parse(R"([["G1","Grupo Um"],["G2","Grupo Dois"]])"));
}

TEST_P(BranchMethods, MembersOfAGroupingWithTheMarkerColumn)
{
    const auto r = ok("GetFiliAgrupFili", {"G1", "ADM"});
    EXPECT_EQ(names(r),
              (std::vector<std::string>{"IDMARCADO", "CDFILIAL", "CDGRUPFILI", "NMFILIAL"}));
    EXPECT_EQ(r["data"]["fields"][0]["size"], 1);
    EXPECT_EQ(r["data"]["fields"][2]["size"], 10);
    EXPECT_EQ(r["data"]["fields"][3]["size"], 30);
    EXPECT_EQ(r["data"]["rows"], json::parse(R"([[" ","0001","G1","Matriz"],
        [" ","0002","G1","Filial Dois"],[" ","0003","G1","Rescindida"]])"));
    // Export destinations leave the rescinded branch out.
    EXPECT_EQ(column(ok("GetFiliAgrupFiliOper", {"G1", "ADM"}), 1),
              (std::vector<std::string>{"0001", "0002"}));
    // A grouping code that does not exist is an empty result, not a refusal.
    EXPECT_TRUE(ok("GetFiliAgrupFili", {"NADA", "ADM"})["data"]["rows"].empty());
}

TEST_P(BranchMethods, RestrictedOperatorSeesOnlyHisBranches)
{
    restrictBranches();
    // G1 also holds 0003, which this method lists for ADM in the test above, so its absence here
    // comes from the restriction. GetFiliAgrupFiliOper leaves 0003 out for ADM too, so there G2 is
    // the grouping that shows the difference.
    EXPECT_EQ(column(ok("GetFiliAgrupFili", {"G1", "OPER2"}, "OPER2"), 1),
              (std::vector<std::string>{"0001", "0002"}));
    EXPECT_TRUE(ok("GetFiliAgrupFiliOper", {"G2", "OPER2"}, "OPER2")["data"]["rows"].empty());
    EXPECT_EQ(column(ok("GetFilial", {"OPER2"}, "OPER2"), 1),
              (std::vector<std::string>{"0001", "0002"}));
    // ADM has no FILIOPER rows: under the restriction he sees nothing.
    EXPECT_TRUE(ok("GetFilial", {"ADM"})["data"]["rows"].empty());
}

TEST_P(BranchMethods, GetFilialGivesEveryBranchUnrestricted)
{
    const auto r = ok("GetFilial", {"ADM"});
    EXPECT_EQ(names(r), (std::vector<std::string>{"IDMARCADO", "CDFILIAL", "NMFILIAL"}));
    EXPECT_EQ(column(r, 1), (std::vector<std::string>{"0001", "0002", "0003", "0004"}));
    EXPECT_EQ(column(r, 0), (std::vector<std::string>(4, " ")));
}

TEST_P(BranchMethods, OperatorArgumentMustBeTheSignedInOperator)
{
    // The argument names ADM while the call is signed in as OPER2; going by the argument alone
    // would answer with another operator's branches.
    for (const char* method : {"GetFiliAgrupFili", "GetFiliAgrupFiliOper"}) {
        SCOPED_TRACE(method);
        refused(method, {"G1", "ADM"}, "operador", "OPER2");
    }
    refused("GetFilial", {"ADM"}, "operador", "OPER2");
}

TEST_P(BranchMethods, GetPeriEntrGivesEveryPeriodicityWithItsRules)
{
    // Periodicities 01 to 03 keep P, so the rows below show the codes P, A and D side by side.
    exec("UPDATE PERIENTR SET IDREGRAFERI = 'A' WHERE CDPERIENTR = '04'");
    exec("UPDATE PERIENTR SET IDREGRAFERI = 'D' WHERE CDPERIENTR = '05'");
    const auto r = ok("GetPeriEntr", json::array());
    EXPECT_EQ(names(r), (std::vector<std::string>{"CDPERIENTR", "NMPERIENTR", "IDTIPODIA",
                                                  "IDDIANUTIL", "IDREGRAFERI"}));
    EXPECT_EQ(r["data"]["fields"][1]["size"], 40);
    EXPECT_EQ(r["data"]["rows"], json::parse(R"([["01","Periodicidade 01","S","S","P"],
        ["02","Periodicidade 02","M","N","P"],["03","Periodicidade 03","R","N","P"],
        ["04","Periodicidade 04","S","N","A"],["05","Periodicidade 05","S","N","D"]])"));
    // Reference data, not a branch's: a restricted operator sees every periodicity too.
    restrictBranches();
    EXPECT_EQ(ok("GetPeriEntr", json::array(), "OPER2")["data"]["rows"].size(), 5u);
}

TEST_P(BranchMethods, GetFilialProcGivesTheProcessingDateAndTheRescindedFlag)
{
    // row is the expected answer as JSON text, and its first cell doubles as the expected echoed
    // argument. The typed code is trimmed and filled with zeros to four characters: "1" becomes
    // 0001.
    const struct {
        const char* typed;
        const char* row;
    } cases[] = {
        {"1", R"(["0001","Matriz","2024-01-01","N"])"},
        {" 0002 ", R"(["0002","Filial Dois","2024-03-15","N"])"},
        {"3", R"(["0003","Rescindida","2024-01-01","S"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto r = ok("GetFilialProc", {c.typed});
        EXPECT_EQ(names(r),
                  (std::vector<std::string>{"CDFILIAL", "NMFILIAL", "DTPROC", "IDCNTRRESC"}));
        EXPECT_EQ(r["data"]["fields"][2]["type"], "date");
        EXPECT_EQ(r["data"]["rows"], json::array({json::parse(c.row)}));
        // The code comes back completed, as the other methods give it.
        EXPECT_EQ(r["args"], json::array({json::parse(c.row)[0]}));
    }
    // The date a calculation starts from moves with the branch's.
    exec("UPDATE FILIAL SET DTPROC = '2024-06-30' WHERE CDFILIAL = '0001'");
    // The loop already read 0001 with 2024-01-01, so the new date shows that FILIAL is read again
    // and no earlier answer is repeated.
    EXPECT_EQ(ok("GetFilialProc", {"0001"})["data"]["rows"][0][2], "2024-06-30");
}

TEST_P(BranchMethods, GetFilialProcRefusesAsTheOtherReadsOfABranch)
{
    // A well-formed code without a branch is reported as not registered, while a code of five
    // characters and an empty one are invalid input.
    refused("GetFilialProc", {"0099"}, "Filial 0099 não cadastrada.");
    refused("GetFilialProc", {"12345"}, "Código de filial inválido: '12345'.");
    refused("GetFilialProc", {""}, "Código de filial inválido");
    restrictBranches();
    refused("GetFilialProc", {"0004"}, "Operador OPER2 sem acesso à filial 0004.", "OPER2");
    EXPECT_EQ(ok("GetFilialProc", {"2"}, "OPER2")["data"]["rows"][0][0], "0002");
}

} // namespace

CMPSERVER_RULES_SUITE(BranchMethods);

} // namespace cmpserver::testing
