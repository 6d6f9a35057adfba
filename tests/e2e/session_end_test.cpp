// Tokens end with the credentials: a new password or deactivation ends the operator's earlier
// tokens on the next call, on every instance sharing the key; a new sign-in works.
#include "tests/e2e/e2e_fixture.h"

#include <gtest/gtest.h>

using cmpserver::test::E2eTest;
using cmpserver::test::runCmpserver;
using cmpserver::test::ServeProcess;
using nlohmann::json;

namespace {

class SessionEnd : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        if (IsSkipped())
            return;
        // Shares the first's data folder, so its token key.
        m_second = std::make_unique<ServeProcess>(m_dbUrl, m_dir, std::vector<std::string>{
                                                                      "--threads", "2"});
    }
    void TearDown() override
    {
        m_second.reset();
        E2eTest::TearDown();
    }

    // The status and code of a call on each instance.
    std::vector<std::pair<int, std::string>> onBoth(const std::string& token) const
    {
        std::vector<std::pair<int, std::string>> out;
        for (int port : {m_server->port(), m_second->port()}) {
            httplib::Client c("127.0.0.1", port);
            auto r = c.Post("/call", {{"Authorization", "Bearer " + token}},
                            json{{"object", object}, {"method", "GetAgruFili"},
                                 {"args", json::array()}}
                                .dump(),
                            "application/json");
            if (!r) {
                out.emplace_back(0, httplib::to_string(r.error()));
                continue;
            }
            const json body = json::parse(r->body, nullptr, false);
            out.emplace_back(r->status, body.is_object() ? body.value("code", "") : "");
        }
        return out;
    }
    void setPassword(const std::string& password)
    {
        const auto r = runCmpserver({"add-operator", "--db", m_dbUrl, "--operator", "DEMO",
                                     "--name", "Operador de demonstração"},
                                    password + "\n");
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    std::string message(const std::string& token) const
    {
        return call(token, "GetAgruFili", json::array()).second.value("message", "");
    }

    std::unique_ptr<ServeProcess> m_second;
};

using Results = std::vector<std::pair<int, std::string>>;
const Results served = {{200, ""}, {200, ""}};
const Results ended = {{401, "session_ended"}, {401, "session_ended"}};

} // namespace

TEST_P(SessionEnd, ANewPasswordEndsEarlierTokensOnEveryInstance)
{
    const std::string token = login("DEMO", demoPassword);
    const std::string other = login("COMPRAS", comprasPassword);
    ASSERT_EQ(onBoth(token), served);

    setPassword("a nova senha do operador demo");
    EXPECT_EQ(onBoth(token), ended);
    EXPECT_EQ(message(token), "Sua senha ou seu acesso ao sistema foi alterado e esta sessão "
                              "foi encerrada. Entre no sistema novamente.");
    EXPECT_EQ(onBoth(other), served); // another operator's session goes on

    EXPECT_TRUE(login("DEMO", demoPassword).empty());
    const std::string renewed = login("DEMO", "a nova senha do operador demo");
    ASSERT_FALSE(renewed.empty());
    EXPECT_EQ(onBoth(renewed), served);
    // The password set again, to the same text: still a new password, the token ends too.
    setPassword("a nova senha do operador demo");
    EXPECT_EQ(onBoth(renewed), ended);
}

// An administrator's own SQL: IDATIVO read on every call ends the session at once, and the
// token stays ended when the operator is active again; a new sign-in works then.
TEST_P(SessionEnd, DeactivationEndsTokensForGood)
{
    const std::string token = login("DEMO", demoPassword);
    ASSERT_EQ(onBoth(token), served);

    db()->execute("UPDATE OPERADOR SET IDATIVO = 'N' WHERE CDOPERADOR = 'DEMO'");
    EXPECT_EQ(onBoth(token), ended);
    EXPECT_EQ(message(token), "Seu acesso ao sistema foi desativado e esta sessão foi "
                              "encerrada. Procure o administrador.");
    EXPECT_TRUE(login("DEMO", demoPassword).empty());

    db()->execute("UPDATE OPERADOR SET IDATIVO = 'S' WHERE CDOPERADOR = 'DEMO'");
    EXPECT_EQ(onBoth(token), ended);
    const std::string renewed = login("DEMO", demoPassword);
    ASSERT_FALSE(renewed.empty());
    EXPECT_EQ(onBoth(renewed), served);
}

INSTANTIATE_TEST_SUITE_P(Engines, SessionEnd, ::testing::ValuesIn(hostfw::test::allEngines()),
                         hostfw::test::engineTestName);
