// Feed keys made, listed and revoked with the cmpserver program, and the feed they open, on
// each engine.
#include "tests/e2e/e2e_fixture.h"

#include <gtest/gtest.h>

namespace cmpserver::test {
namespace {

class FeedKeys : public E2eTest {};

// Follows one key through its life against a single running server: made, listed, used, revoked,
// then revoked again.
TEST_P(FeedKeys, AKeyIsShownOnceReadsTheFeedAndStopsWhenRevoked)
{
    auto r = runCmpserver({"feed-key", "add", "--db", m_dbUrl, "--operator", "DEMO"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The key is the last line of the output. The search starts at size - 2 to pass over the final
    // newline: for "ab\nKEY\n", 7 characters, it finds the newline at 2, so the key starts at 3
    // and is 7 - 2 - 2 = 3 long.
    const std::string key = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1,
                                         r.out.size() - r.out.rfind('\n', r.out.size() - 2) - 2);
    ASSERT_EQ(key.size(), 43u) << r.out;
    // Number 1 because the database is fresh; the list and revoke steps below rely on it.
    EXPECT_NE(r.out.find("Chave de calendário 1 criada para DEMO"), std::string::npos);

    r = runCmpserver({"feed-key", "list", "--db", m_dbUrl});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("1\tDEMO\t"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(key), std::string::npos) << "the key is never shown again";
    // Only its hash is kept.
    const auto stored = db()->select("SELECT DSHASHCHAVE FROM FEEDKEY");
    ASSERT_EQ(stored.rows.size(), 1u);
    EXPECT_EQ(stored.rows[0][0].toText().size(), 64u);
    EXPECT_EQ(stored.rows[0][0].toText().find(key), std::string::npos);

    // The key in the query is the only credential: the request carries no Authorization header.
    const std::string target = "/feed/0001/01.ics?key=" + key + "&year="
                               + std::to_string(hostfw::Date::today().year());
    auto feed = client().Get(target.c_str());
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->status, 200) << feed->body;
    EXPECT_NE(feed->body.find("BEGIN:VEVENT"), std::string::npos);

    r = runCmpserver({"feed-key", "revoke", "1", "--db", m_dbUrl});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Same address and same server process, so revoking has to take effect without a restart.
    feed = client().Get(target.c_str());
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->status, 401);
    // A key already revoked counts as absent, so a repeat fails instead of passing quietly.
    r = runCmpserver({"feed-key", "revoke", "1", "--db", m_dbUrl});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("não há chave de calendário 1"), std::string::npos) << r.err;
    r = runCmpserver({"feed-key", "add", "--db", m_dbUrl, "--operator", "NINGUEM"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Operador NINGUEM não cadastrado."), std::string::npos) << r.err;
    // The key travelled in the request address, so logging full addresses would fail here.
    EXPECT_EQ(m_server->log().find(key), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, FeedKeys, ::testing::ValuesIn(hostfw::test::allEngines()),
                         hostfw::test::engineTestName);

} // namespace
} // namespace cmpserver::test
