// On PostgreSQL a cmpserver with its answer cache gives a calendar it has checked again without
// the database while it hears the notices of changes. What another instance or an
// administrator's SQL changes reaches its answers as soon as the notice does, and a lost
// listening session never leaves it answering from what it heard before.
#include "tests/e2e/e2e_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using cmpserver::test::E2eTest;
using cmpserver::test::ServeProcess;
using nlohmann::json;

namespace {

class TrustedReadsE2e : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        if (IsSkipped())
            return;
        if (engine() != hostfw::db::Engine::PostgreSQL)
            GTEST_SKIP() << "notices of changes are PostgreSQL's";
        m_second = std::make_unique<ServeProcess>(m_dbUrl, m_dir, std::vector<std::string>{
                                                                      "--threads", "2"});
        const auto day = db()->select("SELECT CDPERIENTR, DTENTREGA FROM CALECOMP"
                                      " WHERE CDFILIAL = '0001' ORDER BY 2 DESC LIMIT 1");
        ASSERT_FALSE(day.rows.empty());
        m_peri = day.rows.at(0).at(0).toText();
        m_day = day.rows.at(0).at(1).toDate().iso();
        m_args = {"0001", m_peri, m_day.substr(0, 4)};
        m_token = login("DEMO", demoPassword);
        ASSERT_FALSE(m_token.empty());
        ASSERT_TRUE(until([&] { return listeners() == 2; })) << "the servers never listened";
    }
    void TearDown() override
    {
        m_second.reset();
        E2eTest::TearDown();
    }

    static bool until(const std::function<bool()>& state)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!state()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    long long listeners() const
    {
        return db()->select("SELECT COUNT(*) FROM pg_stat_activity"
                            " WHERE application_name = 'cmpserver-avisos'"
                            " AND datname = current_database()")
            .rows.at(0).at(0).toInteger();
    }
    // The first server's answer, as status, code and whether the day is among the rows.
    struct Seen {
        int status = 0;
        std::string code;
        bool day = false;
        bool operator==(const Seen&) const = default;
    };
    Seen seen() const
    {
        const auto [status, answer] = call(m_token, "GetCaleComp", m_args);
        Seen s{status, answer.value("code", "")};
        if (status == 200 && answer.value("ok", false))
            for (const auto& row : answer.at("data").at("rows"))
                s.day = s.day || row.at(2) == m_day;
        return s;
    }
    void removeDayOnTheSecond()
    {
        httplib::Client c("127.0.0.1", m_second->port());
        const auto r = c.Post("/call", {{"Authorization", "Bearer " + m_token}},
                              json{{"object", object},
                                   {"method", "DelCaleCompDia"},
                                   {"args", {"0001", m_peri, m_day}}}
                                  .dump(),
                              "application/json");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        ASSERT_TRUE(json::parse(r->body).value("ok", false)) << r->body;
    }

    std::unique_ptr<ServeProcess> m_second;
    std::string m_peri, m_day, m_token;
    json m_args;
};

} // namespace

TEST_P(TrustedReadsE2e, ChangesElsewhereReachTheTrustedAnswers)
{
    const Seen served{200, "", true};
    ASSERT_EQ(seen(), served);
    ASSERT_EQ(seen(), served); // now without the database

    removeDayOnTheSecond();
    EXPECT_TRUE(until([&] { return seen() == Seen{200, "", false}; }));

    // Rights by an administrator's SQL: the branch no longer the operator's, then the
    // operator deactivated.
    db()->execute("UPDATE PARAMGERAL SET IDRESTRFILIOPER = 'S'");
    db()->execute("DELETE FROM FILIOPER WHERE CDOPERADOR = 'DEMO' AND CDFILIAL = '0001'");
    EXPECT_TRUE(until([&] { return seen() == Seen{200, "refused", false}; }));
    db()->execute("INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0001', 'DEMO')");
    EXPECT_TRUE(until([&] { return seen() == Seen{200, "", false}; }));
    ASSERT_EQ(seen(), (Seen{200, "", false}));
    db()->execute("UPDATE OPERADOR SET IDATIVO = 'N' WHERE CDOPERADOR = 'DEMO'");
    EXPECT_TRUE(until([&] { return seen() == Seen{401, "session_ended", false}; }));
}

TEST_P(TrustedReadsE2e, LostListeningSessionNeverLeavesStaleAnswers)
{
    ASSERT_EQ(seen(), (Seen{200, "", true}));
    ASSERT_EQ(seen(), (Seen{200, "", true}));
    db()->execute("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                  " WHERE application_name = 'cmpserver-avisos'"
                  " AND datname = current_database()");
    // Changed while the sessions are gone or just coming back: heard by nobody.
    ASSERT_TRUE(until([&] { return listeners() == 0 || listeners() == 2; }));
    removeDayOnTheSecond();
    EXPECT_TRUE(until([&] { return seen() == Seen{200, "", false}; }));
    ASSERT_TRUE(until([&] { return listeners() == 2; })) << "the servers never listened again";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(seen(), (Seen{200, "", false}));
}

INSTANTIATE_TEST_SUITE_P(Engines, TrustedReadsE2e, ::testing::ValuesIn(hostfw::test::allEngines()),
                         hostfw::test::engineTestName);
