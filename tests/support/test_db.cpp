/*
 * Gives each engine test a database of its own. An environment variable decides whether PostgreSQL
 * can be used, and EngineTest skips its cases when it cannot. freshDatabaseUrl names a new SQLite
 * file or creates a PostgreSQL database over the admin connection; openFresh connects to it and
 * openMigrated adds the schema. The last helper switches a session's message language and proves
 * it by provoking an error.
 */
#include "tests/support/test_db.h"

#include "platform/core/errors.h"
#include "platform/db/schema.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>

namespace hostfw::test {

namespace {

// An empty variable counts as unset, so callers need to test only for null.
const char* pgUrl()
{
    const char* url = std::getenv("HOSTFW_TEST_PG_URL");
    return url && *url ? url : nullptr;
}

// The process's SQLite folder, removed when the process ends.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "hostfw-db-XXXXXX");
        if (!mkdtemp(pattern.data()))
            throw Error("test", "Cannot create a temporary folder");
        m_path = pattern;
    }
    ~TempFolder()
    {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

std::atomic<int> g_counter{0};

// A name no other test process picks: pid, a counter and a random part.
std::string uniqueName()
{
    // The generator is shared and not thread-safe, so the lock covers its use as well as its
    // seed's single initialisation by the static.
    static std::mt19937_64 random{std::random_device{}()};
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // Gives names such as t4711_1_83920417. The leading letter and the lower-case text make it
    // valid in SQL without quotes.
    return "t" + std::to_string(getpid()) + "_" + std::to_string(++g_counter) + "_"
           + std::to_string(random() % 1000000000);
}

// The admin URL with its database name replaced.
std::string withDatabase(const std::string& url, const std::string& dbname)
{
    const std::size_t scheme = url.find("://");
    const std::size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    const std::size_t query = url.find('?');
    // Without a path the cut falls at the query, or at the end of the text when there is none.
    std::string base = url.substr(0, slash == std::string::npos ? query : slash);
    const std::string rest = query == std::string::npos ? "" : url.substr(query);
    return base + "/" + dbname + rest;
}

} // namespace

std::vector<TestEngine> testEngines()
{
    std::vector<TestEngine> list{{"SQLite", db::Engine::SQLite}};
    if (pgUrl())
        list.push_back({"PostgreSQL", db::Engine::PostgreSQL});
    return list;
}

std::vector<TestEngine> allEngines()
{
    return {{"SQLite", db::Engine::SQLite}, {"PostgreSQL", db::Engine::PostgreSQL}};
}

std::string unavailableReason(db::Engine engine)
{
    if (engine == db::Engine::PostgreSQL && !pgUrl())
        return "PostgreSQL not available: HOSTFW_TEST_PG_URL is not set (scripts/test starts "
               "a cluster for the run)";
    return {};
}

std::string freshDatabaseUrl(db::Engine engine)
{
    if (engine == db::Engine::SQLite) {
        // Made at the first SQLite request and kept until the process exits, so all SQLite
        // databases of the run share it. Only a name is produced here; the file is not created
        // yet.
        static TempFolder folder;
        return "sqlite:" + (folder.path() / (uniqueName() + ".sqlite")).string();
    }
    const char* admin = pgUrl();
    if (!admin)
        throw Error("test", unavailableReason(engine));
    const std::string name = uniqueName();
    // Needed just for creating the database; it closes on return, and the test connects by the URL
    // returned.
    auto c = db::Connection::open(admin);
    // The name is our own (letters, digits, '_'), never outside input.
    c->executeScript("CREATE DATABASE " + name);
    return withDatabase(admin, name);
}

void EngineTest::SetUp()
{
    const std::string reason = unavailableReason(engine());
    // GTEST_SKIP returns from this function only. A derived SetUp that calls this one continues
    // afterwards, so it must check IsSkipped() before opening a database.
    if (!reason.empty())
        GTEST_SKIP() << reason;
}

std::unique_ptr<db::Connection> EngineTest::openFresh(bool readOnly)
{
    // A second call makes another database and replaces the URL; connections opened earlier keep
    // theirs. For a second connection to the same database, open url().
    m_url = freshDatabaseUrl(engine());
    return db::Connection::open(m_url, readOnly);
}

std::unique_ptr<db::Connection> EngineTest::openMigrated()
{
    auto c = openFresh();
    // Migration writes to the database, so this relies on openFresh's default of a writable
    // connection.
    db::migrate(*c);
    return c;
}

std::string switchToForeignMessages(db::Connection& c)
{
    try {
        c.executeScript(std::string("SET lc_messages TO '") + foreignMessagesLocale + "'");
    } catch (const Error& e) {
        return std::string("The cluster has no ") + foreignMessagesLocale
               + " locale (scripts/pg-test-cluster builds one with the locales package): "
               + e.what();
    }
    try {
        // Accepting the setting does not prove that a translation exists, so a known error is
        // provoked and its text checked. Any error without the English phrase counts as success
        // and gives an empty result.
        c.executeScript("SELECT 1 / 0");
    } catch (const Error& e) {
        // Only to prove that the switch took: the code under test never reads messages.
        if (std::string(e.what()).find("division by zero") != std::string::npos)
            return "PostgreSQL's messages stay in English (no translation installed)";
        return {};
    }
    return "SELECT 1 / 0 did not fail";
}

// googletest accepts only letters, digits and underscores in these names, so a TestEngine name
// with a space or hyphen would be rejected.
std::string engineTestName(const ::testing::TestParamInfo<TestEngine>& info)
{
    return info.param.name;
}

} // namespace hostfw::test
