/*
 * Tests ConnectionPool: reuse, limits, clean-up when a lease ends, and recovery when a connection
 * is no longer usable. A lease returns its connection when it goes out of scope, so the inner
 * blocks decide when the pool gets it back. Pools of size 1 make the next acquire reuse the same
 * place. The cases run on each engine, and those about server sessions or database files skip the
 * engine they do not fit.
 */
#include "platform/core/errors.h"
#include "platform/db/connection.h"
#include "platform/db/connection_pool.h"
#include "platform/db/db_error.h"
#include "tests/support/test_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace hostfw::db {
namespace {

using test::EngineTest;

class ConnectionPoolTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        // The temporary connection is closed at the end of this statement; the table stays for the
        // pools opened later.
        openFresh()->executeScript("CREATE TABLE T (A integer NOT NULL)");
    }
};

TEST_P(ConnectionPoolTest, ReturnedConnectionIsReused)
{
    ConnectionPool pool(url(), 1);
    Connection* first = nullptr;
    {
        auto lease = pool.acquire();
        // Only the address is kept, to compare with the next lease; it is not used to reach the
        // connection.
        first = &*lease;
    }
    auto again = pool.acquire();
    EXPECT_EQ(&*again, first);
}

TEST_P(ConnectionPoolTest, FullPoolTimesOutWithAClearError)
{
    ConnectionPool pool(url(), 2);
    auto a = pool.acquire();
    auto b = pool.acquire();
    try {
        // Waits 20 ms at most. Both leases above are still held, so no place can come free.
        pool.acquire(20);
        FAIL() << "acquired a third connection";
    } catch (const Error& e) {
        EXPECT_EQ(e.category(), "db");
    }
}

TEST_P(ConnectionPoolTest, WaiterGetsTheConnectionAnotherReturns)
{
    ConnectionPool pool(url(), 1);
    // Kept on the heap so that reset() can return the connection at a chosen moment.
    auto held = std::make_unique<ConnectionPool::Lease>(pool.acquire());
    bool got = false;
    std::thread waiter([&] {
        auto lease = pool.acquire(60000);
        got = lease->select("SELECT A FROM T").rows.empty();
    });
    held.reset();
    // Must come before got is read: join makes the thread's write visible here.
    waiter.join();
    EXPECT_TRUE(got);
}

TEST_P(ConnectionPoolTest, TransactionLeftOpenIsRolledBack)
{
    ConnectionPool pool(url(), 1);
    {
        auto lease = pool.acquire();
        // The block ends with neither commit nor rollback, so returning the connection has to undo
        // the insert.
        lease->begin();
        lease->execute("INSERT INTO T (A) VALUES (1)");
    }
    auto lease = pool.acquire();
    EXPECT_TRUE(lease->select("SELECT A FROM T").rows.empty());
    lease->execute("INSERT INTO T (A) VALUES (2)"); // not stuck in the old transaction
    EXPECT_EQ(lease->select("SELECT A FROM T").rows.size(), 1u);
}

TEST_P(ConnectionPoolTest, DiscardedConnectionIsReplaced)
{
    ConnectionPool pool(url(), 1);
    {
        auto lease = pool.acquire();
        // A temporary table lives as long as its connection.
        lease->executeScript("CREATE TEMPORARY TABLE MARK (X integer)");
        // Marks the connection to be dropped, not reused. If the pool handed it out again, MARK
        // would still exist and the select would succeed.
        lease.discard();
    }
    auto fresh = pool.acquire(1000);
    EXPECT_THROW(fresh->select("SELECT X FROM MARK"), Error);
}

TEST_P(ConnectionPoolTest, ReadOnlyPoolHandsOutReadOnlyConnections)
{
    ConnectionPool pool(url(), 1, true);
    auto lease = pool.acquire();
    EXPECT_TRUE(lease->readOnly());
    EXPECT_THROW(lease->execute("INSERT INTO T (A) VALUES (1)"), Error);
}

// The server's side of each of the given sessions ends (as at a restart) and is gone.
void endSessions(Connection& admin, const std::vector<long long>& pids)
{
    for (long long pid : pids)
        admin.select("SELECT pg_terminate_backend(:P_PID)", Params().set("P_PID", pid));
    // pg_terminate_backend only sends a signal, so the server's list is polled until the sessions
    // are gone: 250 tries of 20 ms, about five seconds.
    for (int i = 0; i < 250; ++i) {
        bool left = false;
        for (long long pid : pids)
            left = left
                   || !admin.select("SELECT 1 FROM pg_stat_activity WHERE pid = :P_PID",
                                    Params().set("P_PID", pid))
                           .rows.empty();
        if (!left)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "the sessions did not end";
}

long long backendPid(Connection& c)
{
    return c.select("SELECT pg_backend_pid()").rows.at(0).at(0).toInteger();
}

TEST_P(ConnectionPoolTest, SessionsTheServerEndedAreFoundAndReplacedAtTheLease)
{
    if (engine() != Engine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no link to lose";
    auto admin = Connection::open(url());
    auto alone = Connection::open(url());
    EXPECT_TRUE(alone->alive());
    ConnectionPool pool(url(), 2);
    // Collects the old session ids: one for the connection outside the pool and two for the pool's
    // own.
    std::vector<long long> pids{backendPid(*alone)};
    {
        auto a = pool.acquire();
        auto b = pool.acquire();
        // A read leaves its COMMIT's answer to be read at the next use.
        a->beginRead();
        a->select("SELECT A FROM T");
        a->commit();
        pids.push_back(backendPid(*a));
        pids.push_back(backendPid(*b));
    }
    endSessions(*admin, pids);

    EXPECT_FALSE(alone->alive());
    // Outside a pool nothing replaces the connection, so the caller reopens it; the pool does this
    // itself when leasing.
    alone->reopen();
    EXPECT_TRUE(alone->alive());
    EXPECT_TRUE(alone->select("SELECT A FROM T").rows.empty());
    auto a = pool.acquire();
    auto b = pool.acquire();
    for (Connection* c : {&*a, &*b}) {
        EXPECT_TRUE(c->select("SELECT A FROM T").rows.empty());
        // None of the old ids may appear, which shows that these are new sessions.
        EXPECT_EQ(std::count(pids.begin(), pids.end(), backendPid(*c)), 0);
    }
}

TEST_P(ConnectionPoolTest, ReadWhoseLinkIsLostRunsOnceMoreOnANewConnection)
{
    if (engine() != Engine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no link to lose";
    auto admin = Connection::open(url());
    ConnectionPool pool(url(), 2);
    int runs = 0;
    const auto rows = pool.read([&](Connection& c) {
        // Ends the session only on the first run, so the second can succeed. The count of 2 proves
        // exactly one repeat.
        if (++runs == 1)
            endSessions(*admin, {backendPid(c)}); // after the lease's check
        return c.select("SELECT A FROM T").rows.size();
    });
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(runs, 2);

    // Any other failure is the read's own: not run again.
    runs = 0;
    EXPECT_THROW(pool.read([&](Connection& c) {
        ++runs;
        return c.select("SELECT NOPE FROM T");
    }),
                 DbError);
    EXPECT_EQ(runs, 1);
}

TEST_P(ConnectionPoolTest, MovedFileIsNotUsedAndNoEmptyOneTakesItsPlace)
{
    if (engine() != Engine::SQLite)
        GTEST_SKIP() << "only a SQLite database is a file";
    namespace fs = std::filesystem;
    const fs::path file = url().substr(std::string("sqlite:").size());
    ConnectionPool pool(url(), 2);
    {
        // Both leases are held at once so that the pool has two idle connections when the file is
        // moved.
        auto a = pool.acquire();
        auto b = pool.acquire();
        a->execute("INSERT INTO T (A) VALUES (1)");
    }
    fs::rename(file, file.string() + ".aside");
    try {
        auto lease = pool.acquire();
        FAIL() << "leased a connection to a moved file";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Moved);
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    // SQLite can create a missing file on opening, which would hide the loss behind an empty
    // database.
    EXPECT_FALSE(fs::exists(file));
    fs::rename(file.string() + ".aside", file);
    auto lease = pool.acquire();
    // With the file back in place the same pool works again and finds the row inserted earlier.
    EXPECT_EQ(lease->select("SELECT A FROM T").rows.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, ConnectionPoolTest, ::testing::ValuesIn(test::allEngines()),
                         test::engineTestName);

TEST(ConnectionPool, BadUrlFailsOnAcquireAndFreesItsPlace)
{
    ConnectionPool pool("nonsense:x", 1);
    EXPECT_THROW(pool.acquire(), Error);
    // The pool has one place. Had the failed acquire kept it, this call would wait and time out.
    EXPECT_THROW(pool.acquire(20), Error); // the place is free again: same error, no time-out
    try {
        pool.acquire(20);
    } catch (const Error& e) {
        // A time-out is an Error too, so the type alone does not tell the two apart and the text
        // is checked.
        EXPECT_EQ(std::string(e.what()).find("became free"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace hostfw::db
