/*
 * Checks the calls that list branches and branch groupings: their columns, the order of their rows
 * and which rows an operator gets. The helpers reduce an answer to plain string vectors for
 * comparing. Two separate rules of access are covered: the operator argument must match the one
 * signed in, and restrictBranches narrows the rows to the operator's own.
 */
#include "tests/server/rules_fixture.h"

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;

class BranchMethods : public RulesTest {};

// Cell i of each row must be text, since get throws on a null or a number.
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
    // An unknown grouping gives an empty list, not a refusal.
    EXPECT_TRUE(ok("GetFiliAgrupFili", {"NADA", "ADM"})["data"]["rows"].empty());
}

TEST_P(BranchMethods, RestrictedOperatorSeesOnlyHisBranches)
{
    // The last argument of ok is the signed-in operator; it has to agree with the one in the call,
    // or the call is refused as in the last test.
    restrictBranches();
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
    // 0003, the rescinded branch, is listed here, though GetFiliAgrupFiliOper leaves it out.
    EXPECT_EQ(column(r, 1), (std::vector<std::string>{"0001", "0002", "0003", "0004"}));
    EXPECT_EQ(column(r, 0), (std::vector<std::string>(4, " ")));
}

TEST_P(BranchMethods, OperatorArgumentMustBeTheSignedInOperator)
{
    // The arguments name ADM while OPER2 is signed in.
    for (const char* method : {"GetFiliAgrupFili", "GetFiliAgrupFiliOper"}) {
        SCOPED_TRACE(method);
        refused(method, {"G1", "ADM"}, "operador", "OPER2");
    }
    refused("GetFilial", {"ADM"}, "operador", "OPER2");
}

} // namespace

CMPSERVER_RULES_SUITE(BranchMethods);

} // namespace cmpserver::testing
