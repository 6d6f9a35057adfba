#pragma once

#include "platform/db/connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace hostfw::test {

// One database engine a suite runs on. Parameterise a suite on it so that every case runs on
// SQLite and on PostgreSQL:
//
//   class MyTest : public hostfw::test::EngineTest {};
//   TEST_P(MyTest, Works) { auto c = openFresh(); ... }
//   INSTANTIATE_TEST_SUITE_P(Engines, MyTest, ::testing::ValuesIn(hostfw::test::allEngines()),
//                            hostfw::test::engineTestName);
struct TestEngine {
    std::string name; // "SQLite", "PostgreSQL"
    hostfw::db::Engine engine;
};

// SQLite always; PostgreSQL when HOSTFW_TEST_PG_URL names a cluster (the test command starts
// one for the run).
std::vector<TestEngine> testEngines();
// Both engines whatever the environment; EngineTest skips, with the reason printed, an engine
// that is not available. Use this one so that a missing PostgreSQL shows in the results.
std::vector<TestEngine> allEngines();

// Empty if the engine can be used here; otherwise why not.
std::string unavailableReason(hostfw::db::Engine engine);

// The URL of a new, empty database of its own: SQLite a new file in this process's temporary
// folder (removed at exit); PostgreSQL a database created with a unique name on the cluster of
// HOSTFW_TEST_PG_URL (the cluster is thrown away after the run). Tests running in parallel
// never share one. Throws when the engine is not available.
std::string freshDatabaseUrl(hostfw::db::Engine engine);

// The base of a suite parameterised on the engine: SetUp skips an unavailable engine with
// GTEST_SKIP and the reason.
class EngineTest : public ::testing::TestWithParam<TestEngine> {
protected:
    void SetUp() override;
    hostfw::db::Engine engine() const { return GetParam().engine; }
    // A connection to a fresh database (freshDatabaseUrl).
    std::unique_ptr<hostfw::db::Connection> openFresh(bool readOnly = false);
    // The same, with the schema migrated.
    std::unique_ptr<hostfw::db::Connection> openMigrated();
    // The URL the last openFresh or openMigrated used.
    const std::string& url() const { return m_url; }

private:
    std::string m_url;
};

// A language other than English for PostgreSQL's messages: the test cluster
// (scripts/pg-test-cluster) builds this locale when the locales package is installed.
inline constexpr const char* foreignMessagesLocale = "de_DE.UTF-8";
// Switches the PostgreSQL session's messages to foreignMessagesLocale; empty when that worked
// and the messages really changed language, otherwise why not.
std::string switchToForeignMessages(hostfw::db::Connection& c);

// For INSTANTIATE_TEST_SUITE_P: names the cases after the engine.
std::string engineTestName(const ::testing::TestParamInfo<TestEngine>& info);

inline std::ostream& operator<<(std::ostream& os, const TestEngine& e)
{
    return os << e.name;
}

} // namespace hostfw::test
