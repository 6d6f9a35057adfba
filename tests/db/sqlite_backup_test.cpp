/*
 * Checks that a SQLite database can be copied while another connection keeps writing to it, and
 * that a refused backup leaves nothing behind. In the first test a thread commits numbered rows
 * and publishes the last number, and the main thread takes the copy in between, then opens it
 * read-only to examine it. The second test asks for backups that can't be made and looks for stray
 * files.
 */
#include "platform/db/sqlite_backup.h"

#include "platform/core/errors.h"
#include "platform/db/connection.h"
#include "platform/db/schema.h"
#include "tests/support/test_db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace hostfw::db {
namespace {

namespace fs = std::filesystem;

// Cuts the first seven characters, so "sqlite:/tmp/a.db" gives "/tmp/a.db". The prefix is not
// checked, so the url must be a SQLite one.
std::string pathOf(const std::string& url)
{
    return url.substr(std::string("sqlite:").size());
}

// For statements that give a single number. The at() calls throw when there is no row, instead of
// reading past the end.
long long countOf(Connection& c, const std::string& sql)
{
    return c.select(sql).rows.at(0).at(0).toInteger();
}

// A backup taken while a writer commits row after row: the copy is one moment of the
// database, with every row committed before it started, whole and private to its owner.
TEST(SqliteBackup, CopyWhileAWriterRunsHoldsTheCommittedRows)
{
    const std::string url = hostfw::test::freshDatabaseUrl(Engine::SQLite);
    {
        auto c = Connection::open(url);
        migrate(*c);
        // Enough pages that the copy takes many steps.
        c->executeScript("CREATE TABLE FILLER (N integer PRIMARY KEY, X text);\n"
                         "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s "
                         "WHERE n < 20000) INSERT INTO FILLER SELECT n, hex(randomblob(100)) "
                         "FROM s;\n"
                         "CREATE TABLE WRITES (N integer PRIMARY KEY);\n");
    }
    std::atomic<long long> committed{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        auto c = Connection::open(url);
        for (long long n = 1; !stop; ++n) {
            c->execute("INSERT INTO WRITES (N) VALUES (:N)", Params().set("N", n));
            // Raised only after the insert has returned, so the number stands for rows that are
            // already committed.
            committed = n;
        }
    });
    // Waits until the writer is well under way. Otherwise the copy could be finished before the
    // first row and prove nothing about writing meanwhile.
    while (committed < 50)
        std::this_thread::yield();
    // Read before the backup starts: the copy must hold at least this many rows.
    const long long before = committed;
    const fs::path target = fs::path(pathOf(url)).parent_path() / "copy.db";
    backupSqlite(url, target.string());
    const long long after = committed;
    // The writer loops until it sees the flag, so the flag has to be set before the join, which
    // would otherwise wait for ever.
    stop = true;
    writer.join();

    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type and leaves the permission bits. 0600 lets the owner read and
    // write and gives group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The copy's directory must hold no file with .part in its name once the backup has returned.
    for (const auto& e : fs::directory_iterator(target.parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();

    auto copy = Connection::open("sqlite:" + target.string(), true);
    EXPECT_EQ(copy->select("PRAGMA integrity_check").rows.at(0).at(0).toText(), "ok");
    EXPECT_EQ(schemaVersion(*copy), latestSchemaVersion());
    // Each of the 20000 rows holds 100 random bytes as 200 hex digits, about 4 MB in all. They
    // were there before the writer started, so the copy must have them in full.
    EXPECT_EQ(countOf(*copy, "SELECT COUNT(*) FROM FILLER"), 20000);
    const long long rows = countOf(*copy, "SELECT COUNT(*) FROM WRITES");
    EXPECT_GE(rows, before);
    EXPECT_LE(rows, after);
    // One moment: the rows are a prefix of the writer's, with no gap.
    EXPECT_EQ(countOf(*copy, "SELECT COALESCE(MAX(N), 0) FROM WRITES"), rows);
}

TEST(SqliteBackup, RefusalsLeaveNoFile)
{
    const fs::path dir = fs::path(pathOf(hostfw::test::freshDatabaseUrl(Engine::SQLite)))
                             .parent_path();
    struct Case {
        const char* name;
        std::string url;
        const char* messageHas;
    };
    const std::vector<Case> cases = {
        {"PostgreSQL", "postgresql://cmp@127.0.0.1:1/cmp", "pg_dump"},
        {"missing source", "sqlite:" + (dir / "no-such.db").string(), "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own target, so a file left by one can't be taken for the other's.
        const fs::path target = dir / (std::string("refused-") + c.name + ".db");
        try {
            backupSqlite(c.url, target.string());
            // The test goes on after this, so the checks for leftover files run even when the
            // backup was wrongly accepted.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.messageHas), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(target));
        // SQLite by default creates a missing database when it is opened for writing, so a refused
        // backup must not have brought the source into being.
        EXPECT_FALSE(fs::exists(dir / "no-such.db"));
    }
}

} // namespace
} // namespace hostfw::db
