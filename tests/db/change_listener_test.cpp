/*
 * Checks ChangeListener against a live PostgreSQL server: which notices it hands over, in what
 * order, and how it reports a dead session. The fixture's own connection sends the notices while
 * the listener holds a separate session. The listener must be built before a notice is sent,
 * because PostgreSQL delivers only to sessions already listening.
 */
#include "platform/db/change_listener.h"
#include "platform/db/connection.h"
#include "platform/db/db_error.h"
#include "tests/support/test_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

using hostfw::db::ChangeListener;
using hostfw::db::DbError;
using hostfw::db::ErrorKind;
using hostfw::db::Params;
using namespace std::chrono_literals;

class ChangeListenerTest : public hostfw::test::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it must be tested here
        // before going on.
        if (IsSkipped())
            return;
        if (engine() != hostfw::db::Engine::PostgreSQL)
            GTEST_SKIP() << "notifications are PostgreSQL's";
        m_conn = openFresh();
    }
    void notify(const std::string& channel, const std::string& payload)
    {
        // pg_notify is used because, unlike the NOTIFY statement, it accepts bound parameters.
        m_conn->select("SELECT pg_notify(:P_CANAL, :P_TEXTO)",
                       Params().set("P_CANAL", channel).set("P_TEXTO", payload));
    }
    // What arrives within the bound, until `count` payloads have.
    static std::vector<std::string> collect(ChangeListener& l, std::size_t count)
    {
        std::vector<std::string> got;
        // On time-out the short list is returned and the caller's comparison fails, so a lost
        // notice cannot hang the test.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (got.size() < count && std::chrono::steady_clock::now() < deadline)
            for (auto& p : l.wait(100ms))
                got.push_back(std::move(p));
        return got;
    }
    std::unique_ptr<hostfw::db::Connection> m_conn;
};

TEST_P(ChangeListenerTest, HearsItsChannelOnlyAndItsOwnPingComesBack)
{
    ChangeListener l(url(), "canal_a");
    EXPECT_TRUE(l.wait(20ms).empty());
    notify("canal_b", "outro");
    notify("canal_a", "0001");
    // An empty payload is still a notice and must be handed over.
    notify("canal_a", "");
    EXPECT_EQ(collect(l, 2), (std::vector<std::string>{"0001", ""}));
    // Sent before the ping: already heard when the ping returns, in the order committed.
    notify("canal_a", "0002");
    notify("canal_a", "0003");
    EXPECT_EQ(l.ping(2s, "~eco"), (std::vector<std::string>{"0002", "0003"}));
    EXPECT_TRUE(l.wait(20ms).empty()) << "the ping's own notice was handed over";
}

TEST_P(ChangeListenerTest, EndedSessionIsALostConnection)
{
    ChangeListener l(url(), "canal_a");
    m_conn->select("SELECT pg_terminate_backend(:P_PID)", Params().set("P_PID", l.backendPid()));
    // Repeats the call for up to five seconds, since the server ends the session a moment after it
    // is asked to. True means a DbError of kind ConnectionLost.
    const auto lost = [&](const std::function<void()>& use) {
        try {
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (std::chrono::steady_clock::now() < deadline)
                use();
        } catch (const DbError& e) {
            return e.kind() == ErrorKind::ConnectionLost;
        }
        return false;
    };
    EXPECT_TRUE(lost([&] { l.wait(50ms); }));
    EXPECT_TRUE(lost([&] { l.ping(1s, "~eco"); }));
    // A URL that names no server fails at the start, as a lost connection.
    EXPECT_THROW(ChangeListener("postgresql://u@127.0.0.1:1/x", "canal_a"), DbError);
}

INSTANTIATE_TEST_SUITE_P(Engines, ChangeListenerTest,
                         ::testing::ValuesIn(hostfw::test::allEngines()),
                         hostfw::test::engineTestName);

} // namespace
