#include "tests/server/rules_fixture.h"

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;

class DispatcherCalls : public RulesTest {};

TEST_P(DispatcherCalls, UnknownObjectOrMethodIsARefusal)
{
    const auto noObject = m_dispatcher->call("ADM", "Cmp01100.Other", "GetCaleComp",
                                             {"0001", "01", "2024"});
    EXPECT_FALSE(noObject["ok"].get<bool>());
    EXPECT_NE(noObject["message"].get<std::string>().find("Cmp01100.Other"), std::string::npos);
    refused("DropEverything", json::array(), "DropEverything");
}

TEST_P(DispatcherCalls, ArgumentsThatDoNotFitTheSignatureAreBadRequests)
{
    seed("0001", "05", {"2024-02-02"});
    const auto before = snapshot();
    struct Case {
        const char* method;
        json args;
    };
    const std::vector<Case> cases{
        {"GetCaleComp", {"0001", "01"}},
        {"GetCaleComp", {"0001", "01", 2024}},
        {"GetCaleComp", json::object()},
        {"GetAgruFili", {"x"}},
        {"SetCaleComp", json::array({"not a delta"})},
        {"SetCaleComp",
         json::array({json{{"fields", json::array()},
                           {"changes", json::array({json{{"op", "explode"}}})}}})},
        {"SetCaleComp",
         json::array({json{{"fields", json::array({json{{"name", "CDFILIAL"},
                                                         {"type", "string"},
                                                         {"size", 4}}})},
                           {"changes", json::array({json{{"op", "insert"},
                                                         {"row", {"0001"}}}})}}})},
        {"DelCaleCompDia", {"0001", "05", "2024-02-30"}},
        {"DelCaleCompDia", {"0001", "05", "02/02/2024"}},
        {"DelCaleCompDia", {"0001", "05", nullptr}},
        {"DelCaleCompMes", {"0001", "05", "2024-13-01", "02/2024"}},
        {"CalculaEntregas", {"0001", "05", "2024-02-01", "2024-01-01", "1", "S"}},
        {"CalculaEntregas", {"0001", "05", "2024-02-01", "2024-01-01", 1.5, "S"}},
        {"GetVerifica", {"0001", "T", "2024-02-01"}},
        {"SetExporta", {"0001", "T", "", "T", "2024-02-01", "2024-02-31", "", "ADM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.args.dump());
        EXPECT_THROW(call(c.method, c.args), BadRequest);
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_P(DispatcherCalls, BadRequestMessagesSayWhatIsWrong)
{
    try {
        call("DelCaleCompDia", {"0001", "05"});
        FAIL() << "no BadRequest";
    } catch (const BadRequest& e) {
        EXPECT_NE(std::string(e.what()).find("3"), std::string::npos) << e.what();
    }
    try {
        call("DelCaleCompDia", {"0001", "05", "2024-02-30"});
        FAIL() << "no BadRequest";
    } catch (const BadRequest& e) {
        EXPECT_NE(std::string(e.what()).find("data"), std::string::npos) << e.what();
    }
}

TEST_P(DispatcherCalls, AnswersEchoEveryArgument)
{
    const auto read = ok("GetCaleComp", {"0001", "05", "2024"});
    EXPECT_EQ(read["args"], json({"0001", "05", "2024"}));
    const auto change = ok("DelCaleCompDia", {"1", "5", "2024-02-02T00:00:00"});
    EXPECT_EQ(change["args"], json({"0001", "05", "2024-02-02"}));
    EXPECT_TRUE(change["data"].is_null());
    const auto months = ok("CalculaEntregas", {"0001", "05", "2024-02-01", "2024-01-01", 1.0,
                                               "S"});
    EXPECT_EQ(months["args"][4], 1);
}

TEST_P(DispatcherCalls, TypedCodesThatCannotBeCodesAreRefused)
{
    const auto before = snapshot();
    for (const char* code : {"0001'; DROP TABLE FILIAL;--", "00001", "A-1", ""}) {
        SCOPED_TRACE(code);
        refused("GetCaleComp", {code, "05", "2024"}, "inválido");
        refused("DelCaleCompDia", {code, "05", "2024-02-02"}, "inválido");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM FILIAL"), 4);
    EXPECT_EQ(snapshot(), before);
}

} // namespace

CMPSERVER_RULES_SUITE(DispatcherCalls);

} // namespace cmpserver::testing
