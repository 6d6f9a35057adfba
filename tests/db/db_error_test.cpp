/*
 * Checks that a failing statement or connection raises a DbError whose kind matches the cause, on
 * each engine under test. Each test provokes a real failure on a small pair of linked tables and
 * passes the failing call to a helper that returns the kind. Failures that need a rival, such as a
 * held lock or a cut link, use a second connection to the same database. Tests that suit one
 * engine only skip themselves on the other.
 */
#include "platform/db/db_error.h"

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "tests/support/test_db.h"

#include <gtest/gtest.h>

#include <functional>

namespace hostfw::db {
namespace {

using test::EngineTest;

// The kind of the DbError that f throws; fails the test when it throws anything else.
ErrorKind kindOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DbError& e) {
        EXPECT_EQ(e.category(), "db");
        return e.kind();
    } catch (const std::exception& e) {
        // Other is returned here and after a call that throws nothing, but the test is already
        // marked failed by then. A case that expects Other can therefore not pass by accident.
        ADD_FAILURE() << "not a DbError: " << e.what();
        return ErrorKind::Other;
    }
    ADD_FAILURE() << "no error";
    return ErrorKind::Other;
}

class DbErrorTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        c = openFresh();
        // P is created and filled first because U refers to it. The one row of U takes key 1 and E
        // 'a', which the duplicate cases below collide with.
        c->executeScript("CREATE TABLE P (K varchar(4) NOT NULL, PRIMARY KEY (K));\n"
                         "CREATE TABLE U (\n"
                         "    K integer NOT NULL,\n"
                         "    E varchar(10) NULL UNIQUE,\n"
                         "    N integer NOT NULL CHECK (N >= 0),\n"
                         "    F varchar(4) NULL REFERENCES P (K),\n"
                         "    PRIMARY KEY (K)\n"
                         ");\n"
                         "INSERT INTO P (K) VALUES ('0001');\n"
                         "INSERT INTO U (K, E, N, F) VALUES (1, 'a', 1, '0001');\n");
    }
    std::unique_ptr<Connection> c;
};

struct KindCase {
    const char* name;
    const char* statement;
    ErrorKind kind;
};

// Each constraint case breaks a single rule, so the kind has one possible cause. "unique column",
// for example, uses the new key 2 and collides only on E 'a', and leaves F out, which may be null.
const KindCase kindCases[] = {
    {"primary key", "INSERT INTO P (K) VALUES ('0001')", ErrorKind::DuplicateKey},
    {"unique column", "INSERT INTO U (K, E, N) VALUES (2, 'a', 1)", ErrorKind::DuplicateKey},
    {"not null", "INSERT INTO U (K, E, N) VALUES (3, 'b', NULL)", ErrorKind::Constraint},
    {"check", "INSERT INTO U (K, E, N) VALUES (4, 'c', -1)", ErrorKind::Constraint},
    {"foreign key", "INSERT INTO U (K, E, N, F) VALUES (5, 'd', 1, '9999')",
     ErrorKind::Constraint},
    {"unknown column", "SELECT NOPE FROM P", ErrorKind::Other},
    {"syntax", "SELEC K FROM P", ErrorKind::Other},
};

TEST_P(DbErrorTest, StatementsFailWithTheKindOfTheEnginesCode)
{
    for (const KindCase& k : kindCases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(kindOf([&] { c->execute(k.statement); }), k.kind);
        // Scripts run outside the statement cache, through another path of each engine.
        EXPECT_EQ(kindOf([&] { c->executeScript(k.statement); }), k.kind);
    }
    // Every case ran twice and failed, so U must still hold just its first row.
    EXPECT_EQ(c->select("SELECT K FROM U").rows.size(), 1u);
}

TEST_P(DbErrorTest, KindSurvivesTheContextAddedOnTheWayUp)
{
    // The same kind of failure, this time through a query object: what open() throws must still be
    // a DbError.
    TADOIBQuery q("qryNope");
    q.setConnection(c.get());
    q.setSql("SELECT NOPE FROM P");
    EXPECT_EQ(kindOf([&] { q.open(); }), ErrorKind::Other);
    // Written out instead of using kindOf because the exception object itself is needed below.
    try {
        c->execute("INSERT INTO P (K) VALUES ('0001')");
        FAIL() << "no error";
    } catch (const DbError& e) {
        const DbError outer = e.withContext("Saving");
        EXPECT_EQ(outer.kind(), ErrorKind::DuplicateKey);
        // rfind from position 0 can match only at the start, so this tests that the text begins
        // with the context.
        EXPECT_EQ(std::string(outer.what()).rfind("Saving: ", 0), 0u) << outer.what();
        // The context goes into what() only; message() keeps the engine's text unchanged.
        EXPECT_EQ(outer.message(), e.message());
        EXPECT_EQ(errorKind(outer), ErrorKind::DuplicateKey);
    }
    // An Error that is not a DbError has no kind of its own and counts as Other.
    EXPECT_EQ(errorKind(Error("db", "not from an engine")), ErrorKind::Other);
}

TEST_P(DbErrorTest, WriteOnAReadOnlyConnectionIsReadOnly)
{
    auto ro = Connection::open(url(), true);
    EXPECT_EQ(kindOf([&] { ro->execute("DELETE FROM U"); }), ErrorKind::ReadOnly);
    EXPECT_EQ(c->select("SELECT K FROM U").rows.size(), 1u);
}

// A second writer that cannot have the change now: on SQLite another connection holds the
// write lock (no busy wait); on PostgreSQL a repeatable-read transaction finds its row changed
// by one that committed meanwhile, and a lock wait runs out of time.
TEST_P(DbErrorTest, SecondWriterIsBusy)
{
    auto other = Connection::open(url());
    if (engine() == Engine::SQLite) {
        // The open transaction keeps SQLite's single write lock until the commit below, so both
        // attempts of the other connection fall inside it.
        c->begin();
        c->execute("UPDATE U SET N = 2");
        other->executeScript("PRAGMA busy_timeout = 0");
        // begin itself must fail, so it asks for the write lock at once. That leaves no
        // transaction open on the other connection, and the update after it is tried on its own.
        EXPECT_EQ(kindOf([&] { other->begin(); }), ErrorKind::Busy);
        EXPECT_EQ(kindOf([&] { other->execute("UPDATE U SET N = 3"); }), ErrorKind::Busy);
        c->commit();
        return;
    }
    other->executeScript("BEGIN ISOLATION LEVEL REPEATABLE READ");
    // In PostgreSQL a repeatable-read transaction takes its snapshot at its first query and not at
    // BEGIN. Without this select the update below would see the new row version and succeed.
    EXPECT_EQ(other->select("SELECT N FROM U").rows.size(), 1u);
    c->execute("UPDATE U SET N = 2");
    EXPECT_EQ(kindOf([&] { other->execute("UPDATE U SET N = 3"); }), ErrorKind::Busy);
    // The failed transaction must be ended before the other connection can run the statements of
    // the second half.
    other->rollback();

    c->begin();
    c->execute("UPDATE U SET N = 4");
    // c commits only after the blocked update has returned, so without a limit on the wait this
    // test would hang.
    other->executeScript("SET lock_timeout = '20ms'");
    EXPECT_EQ(kindOf([&] { other->execute("UPDATE U SET N = 5"); }), ErrorKind::Busy);
    c->commit();
}

TEST_P(DbErrorTest, KindDoesNotDependOnTheLanguageOfTheMessages)
{
    if (engine() != Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite's messages are always in English";
    // Returns an empty string on success, otherwise the reason for skipping.
    const std::string reason = test::switchToForeignMessages(*c);
    if (!reason.empty())
        GTEST_SKIP() << reason;
    try {
        c->execute("INSERT INTO P (K) VALUES ('0001')");
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::DuplicateKey);
        // The absence of the English wording shows that the messages really changed language, so
        // the kind cannot have come from matching that text.
        EXPECT_EQ(std::string(e.what()).find("duplicate key"), std::string::npos) << e.what();
    }
    EXPECT_EQ(kindOf([&] { c->execute("INSERT INTO U (K, E, N) VALUES (3, 'b', NULL)"); }),
              ErrorKind::Constraint);
}

TEST_P(DbErrorTest, DatabaseThatCannotGrowIsDiskFull)
{
    if (engine() != Engine::SQLite)
        GTEST_SKIP() << "a PostgreSQL cluster cannot be filled up from a test";
    // The limit is set to the present number of pages, so the file cannot take one page more.
    const Variant pages = c->select("PRAGMA page_count").rows.at(0).at(0);
    c->executeScript("PRAGMA max_page_count = " + pages.toText());
    // Inserts 5000 rows with keys 2 to 5001 and E from 'x1' to 'x5000'. None collides with the
    // existing key 1 or 'a', so lack of space is the only thing that can stop it.
    EXPECT_EQ(kindOf([&] {
                  c->executeScript("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1"
                                   " FROM N WHERE I < 5000) INSERT INTO U (K, E, N)"
                                   " SELECT I + 1, 'x' || I, 1 FROM N");
              }),
              ErrorKind::DiskFull);
}

TEST_P(DbErrorTest, LinkCutByTheServerIsConnectionLost)
{
    if (engine() != Engine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no link to lose";
    auto victim = Connection::open(url());
    // The process number has to be read while the victim's link still works; c then ends that
    // session from outside.
    const Variant pid = victim->select("SELECT pg_backend_pid()").rows.at(0).at(0);
    c->select("SELECT pg_terminate_backend(:P_PID)", Params().set("P_PID", pid));
    EXPECT_EQ(kindOf([&] { victim->select("SELECT K FROM P"); }), ErrorKind::ConnectionLost);
    // With the server side gone there is nothing to roll back to, so recover must report false.
    EXPECT_FALSE(victim->recover());
}

TEST_P(DbErrorTest, DatabaseThatCannotBeOpenedIsConnectionLost)
{
    // Nothing listens on port 1 of loopback; no folder of that name exists.
    const std::string unreachable = engine() == Engine::SQLite
                                        ? "sqlite:/nonexistent-writers-folder/x.db"
                                        : "postgresql://cmp@127.0.0.1:1/cmp?connect_timeout=2";
    // SQLite can create a missing file but not a missing folder, so the open fails there too.
    // Failing to connect at all has the same kind as losing a link.
    EXPECT_EQ(kindOf([&] { Connection::open(unreachable); }), ErrorKind::ConnectionLost);
}

INSTANTIATE_TEST_SUITE_P(Engines, DbErrorTest, ::testing::ValuesIn(test::allEngines()),
                         test::engineTestName);

} // namespace
} // namespace hostfw::db
