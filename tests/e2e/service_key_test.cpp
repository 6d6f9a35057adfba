// Service keys made, listed and revoked with the cmpserver program, and the calls they make
// over HTTP on each engine: the operator's rights exactly as his session's, the end by revoking
// or deactivation, and wrong keys (service and feed) slowed per address.
#include "tests/e2e/e2e_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using nlohmann::json;

namespace cmpserver::test {
namespace {

class ServiceKeys : public E2eTest {
protected:
    // The key that `api-key add` prints on its last line.
    std::string addKey(const std::string& op, const std::string& name)
    {
        const auto r = runCmpserver(
            {"api-key", "add", "--db", m_dbUrl, "--operator", op, "--name", name});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        m_addOutput = r.out;
        const auto end = r.out.find_last_not_of('\n');
        const auto start = r.out.rfind('\n', end);
        return r.out.substr(start + 1, end - start);
    }
    std::string listed() const
    {
        const auto r = runCmpserver({"api-key", "list", "--db", m_dbUrl});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
    httplib::Result postCall(const httplib::Headers& headers, const std::string& method,
                             const json& args) const
    {
        return client().Post(
            "/call", headers,
            json{{"object", object}, {"method", method}, {"args", args}}.dump(),
            "application/json");
    }
    // A wrong credential of the kind until the server slows this address: the statuses seen.
    std::vector<int> untilSlowed(const std::function<httplib::Result()>& attempt,
                                 httplib::Response& slowed) const
    {
        std::vector<int> statuses;
        for (int i = 0; i < 10; ++i) {
            auto r = attempt();
            if (!r)
                break;
            statuses.push_back(r->status);
            if (r->status == 429) {
                slowed = *r;
                break;
            }
        }
        return statuses;
    }
    static void expectTooManyTries(const httplib::Response& r)
    {
        ASSERT_EQ(r.status, 429) << r.body;
        const int wait = std::stoi(r.get_header_value("Retry-After"));
        EXPECT_GE(wait, 1);
        const json answer = json::parse(r.body);
        EXPECT_EQ(answer.at("code"), "too_many_requests");
        EXPECT_EQ(answer.at("message"),
                  "Muitas tentativas de acesso sem sucesso. Aguarde " + std::to_string(wait)
                      + (wait == 1 ? " segundo" : " segundos") + " e tente novamente.");
    }
    std::string firstDayAfterToday(const std::string& branch, const std::string& periodicity) const
    {
        return db()->select("SELECT MIN(DTENTREGA) FROM CALECOMP WHERE CDFILIAL = :B AND "
                            "CDPERIENTR = :P AND DTENTREGA > :D",
                            hostfw::db::Params()
                                .set("B", branch)
                                .set("P", periodicity)
                                .set("D", hostfw::Date::today()))
            .rows.at(0).at(0).toDate().iso();
    }

    std::string m_addOutput;
};

TEST_P(ServiceKeys, AKeyCallsWithItsOperatorsRightsUntilRevoked)
{
    db()->execute("UPDATE PARAMGERAL SET IDRESTRFILIOPER = 'S'");
    const std::string key = addKey("COMPRAS", "Integração ERP");
    EXPECT_NE(m_addOutput.find("Chave de serviço 1 (Integração ERP) criada para COMPRAS"),
              std::string::npos)
        << m_addOutput;
    ASSERT_EQ(key.size(), 48u) << m_addOutput;
    EXPECT_EQ(key.rfind("cmpk_", 0), 0u);

    std::string list = listed();
    EXPECT_NE(list.find("1\tCOMPRAS\tIntegração ERP\t"), std::string::npos) << list;
    EXPECT_NE(list.find("\t-\n"), std::string::npos) << "never used yet: " << list;
    EXPECT_EQ(list.find(key), std::string::npos) << "the key is never shown again";
    EXPECT_EQ(list.find(key.substr(5)), std::string::npos);
    // Only its hash is kept: no column of its row holds the key or its random part.
    const auto row = db()->select("SELECT * FROM APIKEY");
    ASSERT_EQ(row.rows.size(), 1u);
    for (const auto& value : row.rows[0]) {
        if (!value.isNull()) {
            EXPECT_EQ(value.toText().find(key.substr(5, 20)), std::string::npos)
                << value.toText();
        }
    }
    EXPECT_EQ(db()->select("SELECT DSHASHCHAVE FROM APIKEY").rows[0][0].toText().size(), 64u);

    // The same calls with the key and with the operator's session answer the same: his
    // branches only (COMPRAS has 0001 to 0004), his code as the operator argument.
    const std::string session = login("COMPRAS", comprasPassword);
    ASSERT_FALSE(session.empty());
    const std::string today = hostfw::Date::today().iso();
    const std::string year = std::to_string(hostfw::Date::today().year());
    const std::string before = calendarFingerprint();
    const std::vector<std::pair<std::string, json>> calls = {
        {"GetFilial", {"COMPRAS"}},
        {"GetFilial", {"DEMO"}},
        {"GetCaleComp", {"0001", "01", year}},
        {"GetCaleComp", {"0005", "01", year}},
        {"DelCaleCompAno", {"0005", "01", today, year}},
        {"DelCaleCompDia", {"0005", "04", firstDayAfterToday("0005", "04")}},
        {"GetFiliAgrupFiliOper", {"COMPRAS", "T"}},
    };
    for (const auto& [method, args] : calls) {
        SCOPED_TRACE(method + args.dump());
        const auto bySession = call(session, method, args);
        const auto byKey = call(key, method, args);
        EXPECT_EQ(byKey.first, bySession.first);
        EXPECT_EQ(byKey.second, bySession.second);
    }
    EXPECT_EQ(calendarFingerprint(), before) << "a refused change writes nothing";

    // A change through the key is his, in the history.
    const std::string day = firstDayAfterToday("0001", "01");
    const auto [status, res] = call(key, "DelCaleCompDia", {"0001", "01", day});
    EXPECT_EQ(status, 200);
    EXPECT_EQ(res.at("ok"), true) << res.dump();
    EXPECT_EQ(db()->select("SELECT CDOPERADOR FROM CALEHIST ORDER BY NRLOTE DESC")
                  .rows.at(0).at(0).toText(),
              "COMPRAS");
    list = listed();
    EXPECT_EQ(list.find("\t-\n"), std::string::npos) << "its use is recorded: " << list;
    EXPECT_NE(list.find("\t" + today.substr(0, 4)), std::string::npos) << list;

    auto r = runCmpserver({"api-key", "revoke", "1", "--db", m_dbUrl});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Chave de serviço 1 revogada."), std::string::npos);
    const auto revoked = postCall({{"Authorization", "Bearer " + key}}, "GetFilial", {"COMPRAS"});
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->status, 401);
    EXPECT_EQ(revoked->get_header_value("WWW-Authenticate"), "Bearer");
    EXPECT_EQ(json::parse(revoked->body),
              (json{{"ok", false},
                    {"message", "Chave de serviço inválida ou revogada."},
                    {"code", "unauthorized"}}));
    EXPECT_EQ(call(session, "GetFilial", {"COMPRAS"}).first, 200) << "his session goes on";
    EXPECT_EQ(listed().find("COMPRAS"), std::string::npos);

    r = runCmpserver({"api-key", "revoke", "1", "--db", m_dbUrl});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("não há chave de serviço 1"), std::string::npos) << r.err;
    r = runCmpserver({"api-key", "add", "--db", m_dbUrl, "--operator", "NINGUEM", "--name", "X"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Operador NINGUEM não cadastrado."), std::string::npos) << r.err;
    r = runCmpserver({"api-key", "add", "--db", m_dbUrl, "--operator", "DEMO", "--name", "  "});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--name espera o nome da chave"), std::string::npos) << r.err;
    EXPECT_EQ(m_server->log().find(key.substr(5)), std::string::npos);
}

// IDATIVO, read on every call, stops the key at once and on every path; a new password does
// not (a program's key is not the operator's password). The operator's session, ended by the
// deactivation, stays ended; the key works again once he is active.
TEST_P(ServiceKeys, DeactivationStopsTheKeyANewPasswordDoesNot)
{
    const std::string key = addKey("DEMO", "Robô de exportação");
    const std::string session = login("DEMO", demoPassword);
    EXPECT_EQ(call(key, "GetAgruFili", json::array()).first, 200);

    const auto r = runCmpserver({"add-operator", "--db", m_dbUrl, "--operator", "DEMO",
                                 "--name", "Operador de demonstração"},
                                "uma senha nova\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(call(key, "GetAgruFili", json::array()).first, 200);
    EXPECT_EQ(call(session, "GetAgruFili", json::array()).second.value("code", ""),
              "session_ended");

    db()->execute("UPDATE OPERADOR SET IDATIVO = 'N' WHERE CDOPERADOR = 'DEMO'");
    const std::string before = calendarFingerprint();
    const json inactive{{"ok", false},
                        {"message", "O operador desta chave de serviço está desativado. "
                                    "Procure o administrador."},
                        {"code", "unauthorized"}};
    const std::vector<std::pair<std::string, json>> calls = {
        {"GetAgruFili", json::array()},
        {"GetCaleComp", {"0001", "01", "2024"}},
        {"DelCaleCompDia", {"0001", "01", firstDayAfterToday("0001", "01")}},
        {"NoSuchMethod", json::array()},
        {"GetFilial", {"DEMO", "x"}},
    };
    for (const auto& [method, args] : calls) {
        SCOPED_TRACE(method);
        EXPECT_EQ(call(key, method, args), std::make_pair(401, inactive));
    }
    EXPECT_EQ(calendarFingerprint(), before);

    db()->execute("UPDATE OPERADOR SET IDATIVO = 'S' WHERE CDOPERADOR = 'DEMO'");
    EXPECT_EQ(call(key, "GetAgruFili", json::array()).first, 200);
    EXPECT_EQ(call(session, "GetAgruFili", json::array()).first, 401);
}

// A program that keeps sending a wrong key, or a calendar program a wrong feed key, is slowed
// from its address as failed sign-ins are: 429 with Retry-After, a good key of that kind
// included while the wait lasts. The kinds and the sign-ins are counted apart.
TEST_P(ServiceKeys, WrongKeysFromOneAddressAreSlowed)
{
    const std::string key = addKey("DEMO", "ERP");
    const auto feedKeyRun =
        runCmpserver({"feed-key", "add", "--db", m_dbUrl, "--operator", "DEMO"});
    ASSERT_EQ(feedKeyRun.exitCode, 0) << feedKeyRun.err;
    const std::string year = std::to_string(hostfw::Date::today().year());

    httplib::Response slowed;
    const auto feedStatuses = untilSlowed(
        [&] {
            return client().Get(("/feed/0001/01.ics?key=" + std::string(43, 'A') + "&year="
                                 + year).c_str());
        },
        slowed);
    ASSERT_FALSE(feedStatuses.empty());
    EXPECT_EQ(feedStatuses.front(), 401);
    EXPECT_EQ(feedStatuses.back(), 429);
    expectTooManyTries(slowed);
    EXPECT_EQ(call(key, "GetAgruFili", json::array()).first, 200) << "service keys go on";

    const auto statuses = untilSlowed(
        [&] {
            return postCall({{"Authorization", "Bearer cmpk_" + std::string(43, 'B')}},
                            "GetAgruFili", json::array());
        },
        slowed);
    ASSERT_GE(statuses.size(), 4u);
    EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 3),
              std::vector<int>(3, 401)) << "a few free failures";
    EXPECT_EQ(statuses.back(), 429);
    expectTooManyTries(slowed);
    // The key is not even looked up while the address waits, so a right one cannot be told.
    const auto good = postCall({{"Authorization", "Bearer " + key}}, "GetAgruFili", json::array());
    ASSERT_TRUE(good);
    expectTooManyTries(*good);
    EXPECT_FALSE(login("DEMO", demoPassword).empty()) << "sign-ins are counted apart";
}

INSTANTIATE_TEST_SUITE_P(Engines, ServiceKeys, ::testing::ValuesIn(hostfw::test::allEngines()),
                         hostfw::test::engineTestName);

} // namespace
} // namespace cmpserver::test
