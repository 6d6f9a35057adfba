/*
 * Exercises a database connection end to end: typed results, bound parameters, transactions,
 * change marks, read-only use, statements run later and the handling of connection URLs. The
 * fixture opens a new database before each parameterised test and fills one small table with two
 * rows, and the row counts expected below build on those two. Parameterised tests take the engine
 * as their parameter and branch where SQLite and PostgreSQL differ, while the plain tests near the
 * end open URLs of their own. Expected failures mostly go through one helper that turns the
 * exception into its message, so that a test can check what the text says or leaves out.
 */
#include "platform/db/connection.h"

#include "platform/core/errors.h"
#include "tests/support/test_db.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace hostfw::db {
namespace {

using test::EngineTest;

// Runs f, which must throw an Error of category db, and returns its message. When nothing is
// thrown the test is marked as failed and an empty string comes back, so a caller that ignores the
// result still asserts that f fails. An exception of another type is not caught here.
std::string errorText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        EXPECT_EQ(e.category(), "db");
        return e.what();
    }
    // Not fatal: the calling test carries on with the empty text.
    ADD_FAILURE() << "no error";
    return {};
}

class ConnectionTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // A skip raised in the base set-up returns from that function only; without this check the
        // lines below would still run for a skipped engine.
        if (IsSkipped())
            return;
        c = openFresh();
        // Row 0001 has a value in each column and row 0002 has nothing but its key, so the tests
        // can tell values from nulls.
        c->executeScript("CREATE TABLE T (\n"
                         "    A varchar(4) NOT NULL,\n"
                         "    D date NULL,\n"
                         "    N integer NULL,\n"
                         "    S varchar(60) NULL\n"
                         ");\n"
                         "INSERT INTO T (A, D, N, S) VALUES ('0001', '2024-03-05', 5, 'x');\n"
                         "INSERT INTO T (A, D, N, S) VALUES ('0002', NULL, NULL, NULL);\n");
    }
    // Stays null when the test is skipped. It is a member of the fixture, so it outlives the
    // Transaction objects that test bodies create on it.
    std::unique_ptr<Connection> c;
};

// The statement is written in lower case, yet the names must come back in upper case on either
// engine. TOTAL comes from a subquery and not from a column of T, so its integer type cannot be
// looked up in the table definition.
TEST_P(ConnectionTest, ColumnsKeepTheirTypesAndUpperCaseNames)
{
    const DataPacket p = c->select("select a, d, n, s, (select count(*) from T) as total "
                                   "from T order by a");
    ASSERT_EQ(p.fields.size(), 5u);
    EXPECT_EQ(p.fields[0].name, "A");
    EXPECT_EQ(p.fields[0].type, FieldType::String);
    // The declared length of varchar(4), not the length of the values found.
    EXPECT_EQ(p.fields[0].size, 4);
    EXPECT_EQ(p.fields[1].type, FieldType::Date);
    EXPECT_EQ(p.fields[2].type, FieldType::Integer);
    EXPECT_EQ(p.fields[4].name, "TOTAL");
    EXPECT_EQ(p.fields[4].type, FieldType::Integer);
    ASSERT_EQ(p.rows.size(), 2u);
    EXPECT_EQ(p.rows[0][0], Variant("0001"));
    EXPECT_EQ(p.rows[0][1], Variant(Date(2024, 3, 5)));
    EXPECT_EQ(p.rows[0][2], Variant(5));
    EXPECT_EQ(p.rows[0][4], Variant(2));
    EXPECT_TRUE(p.rows[1][1].isNull());
    EXPECT_TRUE(p.rows[1][2].isNull());
}

// With no row there is no value to tell a type from, so D can be known as a date only from the
// description of the result.
TEST_P(ConnectionTest, EmptyResultStillDescribesItsColumns)
{
    const DataPacket p = c->select("SELECT A, D FROM T WHERE A = :P_A", Params().set("P_A", "9"));
    EXPECT_TRUE(p.rows.empty());
    ASSERT_EQ(p.fields.size(), 2u);
    EXPECT_EQ(p.fields[1].type, FieldType::Date);
}

TEST_P(ConnectionTest, DateParametersCompareWithDateColumns)
{
    // Typed as a date, and as the text a parameter declared from the statement holds.
    Params typed;
    typed.add("P_DATA", FieldType::Date).setAsDate(Date(2024, 3, 5));
    // The parameter's name comes from the statement and no type is declared for it, unlike P_DATA
    // in the typed set. Both sets must find the same row.
    Params untyped = Params::fromSql("SELECT A FROM T WHERE D = :P_DATA");
    untyped.paramByName("P_DATA").setValue(Date(2024, 3, 5));
    for (const Params* params : {&typed, &untyped}) {
        const DataPacket p = c->select("SELECT A FROM T WHERE D = :P_DATA", *params);
        ASSERT_EQ(p.rows.size(), 1u);
        EXPECT_EQ(p.rows[0][0], Variant("0001"));
    }
    // Only row 0001 qualifies: 2024-03-05 lies before 2024-12-01, and comparing the null D of row
    // 0002 gives unknown, which WHERE drops.
    const DataPacket later = c->select("SELECT A FROM T WHERE D < :P_DATA",
                                       Params().set("P_DATA", Date(2024, 12, 1)));
    EXPECT_EQ(later.rows.size(), 1u);
}

TEST_P(ConnectionTest, DatesRoundTrip)
{
    // The first day of year 1, a leap day and the last day of year 9999, the ends of what a
    // four-digit year can write.
    const Date days[] = {Date(1, 1, 1), Date(2024, 2, 29), Date(9999, 12, 31)};
    for (const Date& d : days) {
        SCOPED_TRACE(d.iso());
        // Emptied in each round so that the select finds this round's row alone.
        c->execute("DELETE FROM T");
        c->execute("INSERT INTO T (A, D) VALUES ('X', :P_D)", Params().set("P_D", d));
        const DataPacket p = c->select("SELECT D FROM T");
        ASSERT_EQ(p.rows.size(), 1u);
        EXPECT_EQ(p.rows[0][0], Variant(d));
    }
}

// P_T is compared with a literal and with no column, so the engine has no column type to go by
// when it is bound. A blank leaves the filter on A in force and finds one row; 'T' makes the
// condition true for both rows.
TEST_P(ConnectionTest, SwitchParameterComparesWithText)
{
    const char* sql = "SELECT A FROM T WHERE ((A = :P_A) OR (:P_T = 'T')) ORDER BY A";
    EXPECT_EQ(c->select(sql, Params().set("P_A", "0002").set("P_T", " ")).rows.size(), 1u);
    EXPECT_EQ(c->select(sql, Params().set("P_A", " ").set("P_T", "T")).rows.size(), 2u);
}

// One value is supplied for a name that stands in three places, and each place has to receive it.
// AND binds tighter than OR, so this reads (A = x AND x <> 'zz') OR A = x, and row 0001 satisfies
// both sides but is returned once.
TEST_P(ConnectionTest, ParameterUsedTwiceBindsBothPlaces)
{
    const DataPacket p = c->select("SELECT A FROM T WHERE A = :P_A AND :P_A <> 'zz' OR A = :P_A",
                                   Params().set("P_A", "0001"));
    ASSERT_EQ(p.rows.size(), 1u);
}

// Pasted into the statement, this value would close the literal and add a DELETE of its own.
// Bound, it is plain data: the insert counts one row and the same text finds it again.
TEST_P(ConnectionTest, QuoteInAValueIsBoundNotPasted)
{
    const std::string nasty = "O'Brien'); DELETE FROM T; --";
    EXPECT_EQ(c->execute("INSERT INTO T (A, S) VALUES ('0003', :P_S)", Params().set("P_S", nasty)),
              1);
    const DataPacket p = c->select("SELECT S FROM T WHERE S = :P_S", Params().set("P_S", nasty));
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0][0], Variant(nasty));
    // The fixture's two rows and the new one; a DELETE that had run would show here.
    EXPECT_EQ(c->select("SELECT A FROM T").rows.size(), 3u);
}

TEST_P(ConnectionTest, NullIsBoundAsNull)
{
    // Both parameters are declared with a type but never given a value, and must go in as null.
    // Row 0002 is null in both columns too, so the select finds two rows and 0009 sorts second.
    Params p;
    p.add("P_D", FieldType::Date);
    p.add("P_N", FieldType::Integer);
    c->execute("INSERT INTO T (A, D, N) VALUES ('0009', :P_D, :P_N)", p);
    const DataPacket r = c->select("SELECT A FROM T WHERE D IS NULL AND N IS NULL ORDER BY A");
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[1][0], Variant("0009"));
}

// Placeholders and parameters must match both ways: a placeholder without a value and a value
// without a placeholder are each an error, and the message has to name the one at fault.
TEST_P(ConnectionTest, MissingAndUndeclaredParametersAreNamed)
{
    const std::string missing = errorText(
        [&] { c->select("SELECT A FROM T WHERE A = :P_A AND N = :P_N", Params().set("P_A", "1")); });
    EXPECT_NE(missing.find("P_N"), std::string::npos) << missing;
    const std::string extra = errorText([&] {
        c->select("SELECT A FROM T WHERE A = :P_A", Params().set("P_A", "1").set("P_OTHER", 2));
    });
    EXPECT_NE(extra.find("P_OTHER"), std::string::npos) << extra;
}

// The UPDATE has no WHERE and touches both rows. A statement that matches nothing returns 0 and is
// no error.
TEST_P(ConnectionTest, ExecuteCountsRowsAffected)
{
    EXPECT_EQ(c->execute("UPDATE T SET N = :P_N", Params().set("P_N", 1)), 2);
    EXPECT_EQ(c->execute("DELETE FROM T WHERE A = 'none'"), 0);
}

// The engine itself finds this mistake; it must arrive as a db error that still carries the
// engine's mention of the column.
TEST_P(ConnectionTest, EngineErrorsAreDbErrors)
{
    const std::string text = errorText([&] { c->select("SELECT NOPE FROM T"); });
    EXPECT_NE(text.find("NOPE"), std::string::npos) << text;
}

TEST_P(ConnectionTest, TransactionRollsBackUnlessCommitted)
{
    {
        // Goes out of scope without commit, so its destructor has to undo the delete and both rows
        // are there again.
        Transaction t(*c);
        c->execute("DELETE FROM T");
    }
    EXPECT_EQ(c->select("SELECT A FROM T").rows.size(), 2u);
    {
        Transaction t(*c);
        c->execute("DELETE FROM T");
        t.commit();
    }
    EXPECT_TRUE(c->select("SELECT A FROM T").rows.empty());
}

// Every statement of a read transaction sees the database as its first one did; a failed
// first statement (on PostgreSQL sent with the BEGIN) leaves the connection usable.
TEST_P(ConnectionTest, ReadTransactionSeesOneSnapshot)
{
    // A connection of its own, because c would see its own changes inside its transaction.
    auto writer = Connection::open(url());
    {
        Transaction t(*c, Transaction::Kind::Read);
        EXPECT_EQ(c->select("SELECT A FROM T").rows.size(), 2u);
        // Committed at once, as writer has no transaction open, while t still is. The next select
        // on c must go on finding two rows.
        writer->execute("DELETE FROM T WHERE A = '0002'");
        EXPECT_EQ(c->select("SELECT A FROM T").rows.size(), 2u);
        int scanned = 0;
        c->scan("SELECT A, D, S FROM T ORDER BY A", {}, [&](const RowText& row) {
            // True for the second row only, which ORDER BY A makes 0002. Counting in the callback
            // also shows that it ran once per row.
            if (scanned++ == 1) {
                EXPECT_EQ(row.text(0), "0002");
                EXPECT_TRUE(row.isNull(1));
            } else {
                EXPECT_EQ(row.text(1), "2024-03-05");
                EXPECT_EQ(row.text(2), "x");
            }
        });
        EXPECT_EQ(scanned, 2);
        t.commit();
    }
    // The snapshot ended with the commit, so the delete made by writer is visible now.
    EXPECT_EQ(c->select("SELECT A FROM T").rows.size(), 1u);
    {
        Transaction t(*c, Transaction::Kind::Read);
        // t is left uncommitted after the failure, and its destructor has to end the failed
        // transaction before recover is asked.
        errorText([&] { c->select("SELECT NOPE FROM T"); });
    }
    EXPECT_TRUE(c->recover());
    {
        Transaction t(*c, Transaction::Kind::Read); // no statement at all
        t.commit();
    }
    Transaction t(*c, Transaction::Kind::Read);
    EXPECT_EQ(c->select("SELECT A FROM T").rows.size(), 1u);
    t.commit();
}

// A mark stands still while nothing is committed and moves on at any commit: another
// connection's, another process's, the connection's own, inside a transaction its snapshot's.
TEST_P(ConnectionTest, ChangeMarkMovesOnEveryCommitAndOnlyThen)
{
    // Only SQLite gives a mark here. For another engine the result must be empty, and the rest of
    // the test has nothing to compare.
    if (c->engine() != Engine::SQLite) {
        EXPECT_FALSE(c->changeMark());
        return;
    }
    auto other = Connection::open(url());
    const auto mark = [&] { return c->changeMark().value(); };
    const ChangeMark first = mark();
    c->select("SELECT A FROM T");
    other->select("SELECT A FROM T");
    {
        Transaction t(*c, Transaction::Kind::Read);
        EXPECT_EQ(mark(), first);
        t.commit();
    }
    EXPECT_EQ(mark(), first) << "reads moved the mark";

    // Another process, through its own library and handle.
    const std::string path = url().substr(std::string("sqlite:").size());
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        execlp("sqlite3", "sqlite3", path.c_str(), "UPDATE T SET N = 7 WHERE A = '0001'",
               static_cast<char*>(nullptr));
        // Reached only when execlp fails. _exit leaves out destructors and exit handlers, which
        // would otherwise act on the child's copies of the parent's open database handles. The
        // parent reads 127 as a program that could not be started.
        _exit(127);
    }
    int status = 0;
    // Waiting for the child makes sure its commit is finished before the mark is read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        GTEST_SKIP() << "no sqlite3 program to write from another process";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const ChangeMark afterProcess = mark();
    EXPECT_NE(afterProcess, first);

    // A snapshot taken before another connection's commit keeps the snapshot's mark.
    {
        Transaction t(*c, Transaction::Kind::Read);
        EXPECT_EQ(mark(), afterProcess);
        other->execute("UPDATE T SET N = 8 WHERE A = '0001'");
        EXPECT_EQ(mark(), afterProcess);
        t.commit();
    }
    const ChangeMark afterOther = mark();
    EXPECT_NE(afterOther, afterProcess);
    // Read a second time to show that reading a mark does not move it.
    EXPECT_EQ(mark(), afterOther);

    // The connection's own commits, in a transaction and alone; a rollback is none.
    {
        Transaction t(*c, Transaction::Kind::Change);
        // No commit follows, so this change is rolled back at the end of the block.
        c->execute("UPDATE T SET N = 9 WHERE A = '0001'");
    }
    EXPECT_EQ(mark(), afterOther) << "a rollback moved the mark";
    {
        Transaction t(*c, Transaction::Kind::Change);
        c->execute("UPDATE T SET N = 10 WHERE A = '0001'");
        t.commit();
    }
    const ChangeMark afterOwn = mark();
    EXPECT_NE(afterOwn, afterOther);
    // Outside a transaction a statement commits by itself, and that commit counts too.
    c->execute("UPDATE T SET N = 11 WHERE A = '0001'");
    const ChangeMark afterAlone = mark();
    EXPECT_NE(afterAlone, afterOwn);

    // Both at once.
    other->execute("UPDATE T SET N = 12 WHERE A = '0001'");
    // One commit from each side lies between two readings; the two movements must not cancel each
    // other out.
    c->execute("UPDATE T SET N = 13 WHERE A = '0001'");
    EXPECT_NE(mark(), afterAlone);

    // A reopened connection keeps nothing of before: its marks start over.
    c->kept() = std::make_shared<int>(1);
    // What was stored in kept belongs to the old marks. If it survived, a new mark that happened
    // to equal an old one could make it look current.
    c->reopen();
    EXPECT_FALSE(c->kept());
}

// PostgreSQL answers a read transaction's COMMIT later: it must still end the transaction at
// once (a snapshot held between calls would hold back the server's cleanup), and the next
// statement and a writing transaction go on as usual.
TEST_P(ConnectionTest, ReadTransactionEndsAtItsCommit)
{
    if (c->engine() != hostfw::db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite answers its COMMIT at once";
    // The id of the server process behind c, by which another connection can look up its state.
    const auto pid = c->select("SELECT pg_backend_pid()").rows.at(0).at(0).toInteger();
    auto observer = Connection::open(url());
    // Has to go through observer: asked on c, the query would find itself running and report
    // active, and it would also disturb the transaction being watched.
    const auto state = [&] {
        return observer
            ->select("SELECT state FROM pg_stat_activity WHERE pid = :P",
                     hostfw::db::Params().set("P", pid))
            .rows.at(0)
            .at(0)
            .toText();
    };
    {
        Transaction t(*c, Transaction::Kind::Read);
        EXPECT_EQ(c->select("SELECT A FROM T").rows.size(), 2u);
        EXPECT_EQ(state(), "idle in transaction");
        t.commit();
    }
    std::string seen;
    // Asks up to 200 times with pauses of 10 ms, so about two seconds at most. c is left alone
    // meanwhile, since a further statement on it could be what finishes the commit. The assignment
    // in the condition keeps the last state for the check below.
    for (int i = 0; i < 200 && (seen = state()) != "idle"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(seen, "idle");
    EXPECT_TRUE(c->recover());
    {
        Transaction t(*c);
        c->execute("DELETE FROM T WHERE A = '0002'");
        t.commit();
    }
    // Counted on the other connection, so the writing commit must have reached the server by the
    // time it returned.
    EXPECT_EQ(observer->select("SELECT A FROM T").rows.size(), 1u);
}

// The second argument of open asks for a read-only connection. Reading works, while changes to
// rows and to tables are both refused; the count is then taken through the writable connection.
TEST_P(ConnectionTest, ReadOnlyConnectionRefusesWrites)
{
    auto ro = Connection::open(url(), true);
    EXPECT_TRUE(ro->readOnly());
    EXPECT_EQ(ro->select("SELECT A FROM T").rows.size(), 2u);
    errorText([&] { ro->execute("DELETE FROM T"); });
    errorText([&] { ro->executeScript("CREATE TABLE U (X integer)"); });
    EXPECT_EQ(c->select("SELECT A FROM T").rows.size(), 2u);
}

// A transaction of the default kind, opened explicitly, must not lift the refusal.
TEST_P(ConnectionTest, ReadOnlyConnectionRefusesWritesInsideATransaction)
{
    auto ro = Connection::open(url(), true);
    Transaction t(*ro);
    errorText([&] { ro->execute("UPDATE T SET N = 1"); });
}

TEST_P(ConnectionTest, RepeatedTextIsPreparedOnceAndFollowsTableChanges)
{
    // The same text runs three times with changing values, so each run must bind afresh and not
    // repeat the row found before.
    const char* sql = "SELECT * FROM T WHERE A = :P_A";
    for (const char* a : {"0001", "0002", "0001"})
        EXPECT_EQ(c->select(sql, Params().set("P_A", a)).rows.size(), 1u);
    // pg_prepared_statements lists the statements of the asking session only, hence the query on c
    // itself. A count of 1 shows that the three runs shared one statement, in which :P_A had
    // become $1.
    if (engine() == Engine::PostgreSQL) {
        const DataPacket kept = c->select("SELECT COUNT(*) FROM pg_prepared_statements"
                                          " WHERE statement = 'SELECT * FROM T WHERE A = $1'");
        EXPECT_EQ(kept.rows.at(0).at(0), Variant(1));
    }
    // The kept statement's result changes shape; it is prepared afresh.
    c->executeScript("ALTER TABLE T ADD COLUMN X integer NULL");
    // SELECT * now yields A, D, N, S and X. PostgreSQL refuses to run a prepared statement whose
    // result columns have changed, so reusing the old one would fail here.
    const DataPacket p = c->select(sql, Params().set("P_A", "0001"));
    ASSERT_EQ(p.fields.size(), 5u);
    EXPECT_EQ(p.fields[4].name, "X");
}

// The NOT NULL violation is tried twice to show that the first failure does not change how the
// second one ends, then a valid insert must work.
TEST_P(ConnectionTest, FailedStatementLeavesTheConnectionUsable)
{
    EXPECT_THROW(c->execute("INSERT INTO T (A) VALUES (NULL)"), Error);
    EXPECT_THROW(c->execute("INSERT INTO T (A) VALUES (NULL)"), Error);
    EXPECT_EQ(c->execute("INSERT INTO T (A) VALUES ('0003')"), 1);
    {
        Transaction t(*c);
        // On PostgreSQL a failed statement blocks the transaction until it is rolled back, which
        // the end of this block has to do.
        EXPECT_THROW(c->execute("INSERT INTO T (A) VALUES (NULL)"), Error);
    }
    EXPECT_TRUE(c->recover());
    EXPECT_EQ(c->select("SELECT A FROM T").rows.size(), 3u);
}

// A statement run later goes, in order, before the next one or the commit; its failure is the
// next call's on PostgreSQL (SQLite runs it at once), the transaction's rows then go, and a
// rollback drops what has not gone yet.
TEST_P(ConnectionTest, StatementsRunLaterKeepTheirOrderAndTheirFailures)
{
    {
        Transaction t(*c);
        c->executeLater("UPDATE T SET N = 7 WHERE A = :P_A", Params().set("P_A", "0002"));
        c->executeLater("UPDATE T SET N = N + 1 WHERE A = '0002'");
        // Shows both order and sending: N starts as null, becomes 7 and then 8. In the reverse
        // order null + 1 would stay null and the result would be 7.
        EXPECT_EQ(c->select("SELECT N FROM T WHERE A = '0002'").rows.at(0).at(0).toInteger(),
                  8);
        // No statement follows, so the commit itself has to send this one.
        c->executeLater("INSERT INTO T (A) VALUES ('0003')");
        t.commit();
    }
    EXPECT_EQ(c->select("SELECT A FROM T").rows.size(), 3u);
    {
        Transaction t(*c);
        // Valid in itself, but it shares the transaction with the failing insert below and must
        // vanish with it.
        c->executeLater("INSERT INTO T (A) VALUES ('0004')");
        // Either call may be the one that throws, executeLater on SQLite and the select on
        // PostgreSQL, so both stand in the checked block.
        EXPECT_THROW(
            {
                c->executeLater("INSERT INTO T (A) VALUES (NULL)");
                c->select("SELECT A FROM T");
            },
            Error);
    }
    {
        Transaction t(*c);
        c->execute("DELETE FROM T WHERE A = '0003'");
        // Here the commit is the next call, and it must report the failure instead of losing it.
        // The delete of 0003 made before it is undone as well.
        EXPECT_THROW(
            {
                c->executeLater("INSERT INTO T (A) VALUES (NULL)");
                t.commit();
            },
            Error);
    }
    {
        Transaction t(*c);
        // Undone on SQLite and dropped unsent on PostgreSQL; either way no row may go.
        c->executeLater("DELETE FROM T");
    }
    EXPECT_TRUE(c->recover());
    // Rows 0001, 0002 and 0003 remain: 0004 was never committed and neither delete took effect.
    EXPECT_EQ(c->select("SELECT A FROM T ORDER BY A").rows.size(), 3u);
    // Outside a transaction it runs at once.
    c->executeLater("DELETE FROM T WHERE A = '0003'");
    EXPECT_EQ(c->select("SELECT A FROM T").rows.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Engines, ConnectionTest, ::testing::ValuesIn(test::allEngines()),
                         test::engineTestName);

TEST(ConnectionUrl, SqliteFileIsCreatedWhenMissing)
{
    const std::string url = test::freshDatabaseUrl(Engine::SQLite);
    auto c = Connection::open(url);
    EXPECT_EQ(c->engine(), Engine::SQLite);
    EXPECT_EQ(c->select("PRAGMA journal_mode").rows.at(0).at(0), Variant("wal"));
    // Unlike the WAL mode, which is stored in the file, foreign key enforcement is a setting of
    // each SQLite connection, so every open has to turn it on.
    EXPECT_EQ(c->select("PRAGMA foreign_keys").rows.at(0).at(0), Variant(1));
}

TEST(ConnectionUrl, ReadOnlySqliteDoesNotCreateAFile)
{
    const std::string url = test::freshDatabaseUrl(Engine::SQLite);
    const std::string file = url.substr(std::string("sqlite:").size());
    // A file left from before would let the open succeed and the test would prove nothing.
    ASSERT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(errorText([&] { Connection::open(url, true); }).empty());
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        EXPECT_FALSE(std::filesystem::exists(file + suffix)) << file << suffix;
}

// Takes connections on a loopback port and never answers, as a hung database host does.
class SilentServer {
public:
    // The zeroed address leaves the port at 0, so the kernel picks a free one, and getsockname
    // reads it back. Nothing calls accept: after listen the kernel completes the TCP handshake by
    // itself, and the client is connected but gets no reply.
    SilentServer()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), len) != 0
            || ::listen(m_fd, 16) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no loopback socket");
        m_port = ntohs(a.sin_port);
    }
    ~SilentServer() { close(); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return m_port; }
    // Resets the connections it never took.
    void close()
    {
        // The check lets close run twice, as it does when a test calls it and the destructor
        // follows.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    // Created before the constructor body runs; a failure leaves -1, which the constructor tests
    // first.
    int m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int m_port = 0;
};

TEST(ConnectionUrl, ASilentServerFailsTheOpenInsteadOfHoldingItsCaller)
{
    struct Case {
        const char* options;
        // How long the test waits, with slack above the timeout itself: 6 seconds for a timeout of
        // 1.
        int endsWithinSeconds;
    };
    // Without a timeout of its own the URL gets a default one; a timeout in the URL wins.
    for (const Case& c : {Case{"", 30}, Case{"?connect_timeout=1", 6}}) {
        SCOPED_TRACE(c.options);
        SilentServer server;
        const std::string url = "postgresql://cmp@127.0.0.1:" + std::to_string(server.port())
                                + "/cmp" + c.options;
        // Runs on a thread of its own so that the wait can be bounded. url is declared before the
        // future and is therefore still alive for the whole task.
        auto open = std::async(std::launch::async,
                               [&url] { return errorText([&url] { Connection::open(url); }); });
        // Recorded before the server closes, because closing ends the open in any case. Running
        // out of time here does not stop the task, and both get and the future's destructor would
        // wait for it.
        const bool ended = open.wait_for(std::chrono::seconds(c.endsWithinSeconds))
                           == std::future_status::ready;
        server.close(); // an open still waiting ends here
        EXPECT_TRUE(ended) << "the open was still waiting after " << c.endsWithinSeconds << " s";
        EXPECT_FALSE(open.get().empty());
    }
}

TEST(ConnectionUrl, UnknownSchemeIsRefused)
{
    // The refusal happens over the scheme, yet the message must still not repeat the password part
    // of the URL.
    const std::string text = errorText([] { Connection::open("mysql://u:secret@h/db"); });
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

TEST(ConnectionUrl, PasswordNeverAppearsInMessages)
{
    if (!std::getenv("HOSTFW_TEST_PG_URL"))
        GTEST_SKIP() << test::unavailableReason(Engine::PostgreSQL);
    std::string url = std::getenv("HOSTFW_TEST_PG_URL");
    const std::size_t at = url.find('@');
    // Searching back from the @ finds the colon before the password, so u:old@h becomes u:new@h
    // and the rest is unchanged. This needs a URL with a password; without one the colon found
    // would be the scheme's.
    const std::size_t colon = url.rfind(':', at);
    const std::string wrong = "Wr2uzTsacp5ukRxa";
    url = url.substr(0, colon + 1) + wrong + url.substr(at);
    const std::string text = errorText([&] { Connection::open(url); });
    EXPECT_EQ(text.find(wrong), std::string::npos) << text;
    // The mask shows that the message still quotes the URL, with the password replaced.
    EXPECT_NE(text.find("***"), std::string::npos) << text;
}

TEST(ConnectionUrl, SafeUrlMasksThePassword)
{
    if (!std::getenv("HOSTFW_TEST_PG_URL"))
        GTEST_SKIP() << test::unavailableReason(Engine::PostgreSQL);
    const std::string url = std::getenv("HOSTFW_TEST_PG_URL");
    // Adds the first option with a question mark, so the configured URL must not have options
    // already.
    auto c = Connection::open(url + "?application_name=hostfw_test");
    // The text between the colon and the @. In u:abc@h the colon is at 1 and the @ at 5, so the
    // length is 5 - 1 - 1 = 3.
    const std::string password = url.substr(url.rfind(':', url.find('@')) + 1,
                                            url.find('@') - url.rfind(':', url.find('@')) - 1);
    EXPECT_EQ(c->safeUrl().find(password), std::string::npos) << c->safeUrl();
    EXPECT_NE(c->safeUrl().find("application_name=hostfw_test"), std::string::npos);
    EXPECT_EQ(c->engine(), Engine::PostgreSQL);
}

TEST(ConnectionUrl, OptionValuesMayHoldBlanksAndQuotes)
{
    if (!std::getenv("HOSTFW_TEST_PG_URL"))
        GTEST_SKIP() << test::unavailableReason(Engine::PostgreSQL);
    // Percent codes must be decoded, %27 to a quote, %20 to a blank and %5C to a backslash. Asking
    // the server for the setting shows what arrived there, not merely what was parsed.
    auto c = Connection::open(std::string(std::getenv("HOSTFW_TEST_PG_URL"))
                              + "?application_name=it%27s%20a%20%5Ctest");
    EXPECT_EQ(c->select("SELECT current_setting('application_name')").rows.at(0).at(0),
              Variant("it's a \\test"));
}

} // namespace
} // namespace hostfw::db
