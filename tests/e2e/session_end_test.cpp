// Tokens end with the credentials: a new password or deactivation ends the operator's earlier
// tokens on the next call, on every instance sharing the key; a new sign-in works.
#include "tests/e2e/e2e_fixture.h"

#include <gtest/gtest.h>

using cmpserver::test::E2eTest;
using cmpserver::test::runCmpserver;
using cmpserver::test::ServeProcess;
using nlohmann::json;

namespace {

using Results = std::vector<std::pair<int, std::string>>;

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
    std::vector<std::pair<int, std::string>> onBoth(const std::string& token,
                                                    const std::string& body = listBody()) const
    {
        std::vector<std::pair<int, std::string>> out;
        for (int port : {m_server->port(), m_second->port()}) {
            httplib::Client c("127.0.0.1", port);
            auto r = c.Post("/call", {{"Authorization", "Bearer " + token}}, body,
                            "application/json");
            if (!r) {
                out.emplace_back(0, httplib::to_string(r.error()));
                continue;
            }
            const json answer = json::parse(r->body, nullptr, false);
            out.emplace_back(r->status, answer.is_object() ? answer.value("code", "") : "");
        }
        return out;
    }
    static std::string listBody()
    {
        return json{{"object", object}, {"method", "GetAgruFili"}, {"args", json::array()}}
            .dump();
    }
    // Calls of every path through the server, and what a standing session gets from each.
    static std::vector<std::pair<std::string, std::pair<int, std::string>>> everyPath()
    {
        const auto body = [](const char* method, json args) {
            return json{{"object", object}, {"method", method}, {"args", std::move(args)}}
                .dump();
        };
        return {
            {listBody(), {200, ""}},
            {body("GetCaleComp", {"0001", "01", "2024"}), {200, ""}}, // a short read
            // Short reads that end before reading a branch: no year, a code that is none,
            // a year that is none.
            {body("GetCaleComp", {"0001", "01", ""}), {200, ""}},
            {body("GetCaleComp", {"0001", "0!", "2024"}), {200, "refused"}},
            {body("GetOrigCaleComp", {"0001", "01", "x"}), {400, "bad_request"}},
            {body("NoSuchMethod", json::array()), {200, "unknown_method"}},
            {body("GetFilial", {"0001", "x"}), {400, "bad_request"}},
            {"[1, 2]", {400, "bad_request"}},
        };
    }
    void expectEveryPath(const std::string& token, bool standing) const
    {
        for (const auto& [body, served] : everyPath()) {
            const std::pair<int, std::string> expected =
                standing ? served : std::pair<int, std::string>{401, "session_ended"};
            EXPECT_EQ(onBoth(token, body), Results({expected, expected})) << body;
        }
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

    expectEveryPath(token, true);
    db()->execute("UPDATE OPERADOR SET IDATIVO = 'N' WHERE CDOPERADOR = 'DEMO'");
    EXPECT_EQ(onBoth(token), ended);
    expectEveryPath(token, false);
    // A change asked for by an ended session is not made.
    const auto days = [&] {
        return db()->select("SELECT COUNT(*) FROM CALECOMP WHERE CDFILIAL = '0001'")
            .rows.at(0).at(0).toInteger();
    };
    const long long before = days();
    const auto day = db()->select("SELECT CDPERIENTR, DTENTREGA FROM CALECOMP"
                                  " WHERE CDFILIAL = '0001' ORDER BY 2 DESC LIMIT 1");
    ASSERT_FALSE(day.rows.empty());
    EXPECT_EQ(onBoth(token, json{{"object", object},
                                 {"method", "DelCaleCompDia"},
                                 {"args", {"0001", day.rows.at(0).at(0).toText(),
                                           day.rows.at(0).at(1).toDate().iso()}}}
                                .dump()),
              ended);
    EXPECT_EQ(days(), before);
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
