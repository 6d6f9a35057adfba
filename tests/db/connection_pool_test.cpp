/*
 * Checks the lending rules of ConnectionPool on the engines that allEngines() lists. acquire()
 * hands out a lease that is used like a pointer to the connection and gives it back when it goes
 * out of scope, so the inner blocks in the tests mark the moment of return. With pools of one or
 * two places, reuse, waiting and replacement can be observed directly.
 */
#include "platform/core/errors.h"
#include "platform/db/connection.h"
#include "platform/db/connection_pool.h"
#include "tests/support/test_db.h"

#include <gtest/gtest.h>

#include <thread>

namespace hostfw::db {
namespace {

using test::EngineTest;

class ConnectionPoolTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked here
        // before a database is opened.
        if (IsSkipped())
            return;
        openFresh()->executeScript("CREATE TABLE T (A integer NOT NULL)");
    }
};

TEST_P(ConnectionPoolTest, ReturnedConnectionIsReused)
{
    ConnectionPool pool(url(), 1);
    Connection* first = nullptr;
    {
        auto lease = pool.acquire();
        // Kept for its address alone, to tell whether the second lease holds the same object.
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
        // Both places are taken and neither lease ends, so the wait can finish only by running
        // out.
        pool.acquire(20);
        FAIL() << "acquired a third connection";
    } catch (const Error& e) {
        EXPECT_EQ(e.category(), "db");
    }
}

TEST_P(ConnectionPoolTest, WaiterGetsTheConnectionAnotherReturns)
{
    ConnectionPool pool(url(), 1);
    // Held through a pointer so that reset() can end the lease at a chosen point.
    auto held = std::make_unique<ConnectionPool::Lease>(pool.acquire());
    // Written by the waiter and read after join(), which orders the two accesses, so a plain bool
    // is enough.
    bool got = false;
    std::thread waiter([&] {
        auto lease = pool.acquire(60000);
        got = lease->select("SELECT A FROM T").rows.empty();
    });
    // Whether the waiter is already blocked or asks later, it must get the connection.
    held.reset();
    waiter.join();
    EXPECT_TRUE(got);
}

TEST_P(ConnectionPoolTest, TransactionLeftOpenIsRolledBack)
{
    ConnectionPool pool(url(), 1);
    {
        auto lease = pool.acquire();
        lease->begin();
        lease->execute("INSERT INTO T (A) VALUES (1)");
    }
    auto lease = pool.acquire();
    EXPECT_TRUE(lease->select("SELECT A FROM T").rows.empty());
    lease->execute("INSERT INTO T (A) VALUES (2)"); // not stuck in the old transaction
    // The single row is the 2; the insert of 1 was undone when the first lease ended.
    EXPECT_EQ(lease->select("SELECT A FROM T").rows.size(), 1u);
}

TEST_P(ConnectionPoolTest, DiscardedConnectionIsReplaced)
{
    ConnectionPool pool(url(), 1);
    {
        auto lease = pool.acquire();
        // A temporary table lives as long as its connection.
        lease->executeScript("CREATE TEMPORARY TABLE MARK (X integer)");
        lease.discard();
    }
    // The pool has a single place, so this succeeds only if the discarded connection gave it up.
    // The missing MARK table then shows that the connection is a new one.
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

INSTANTIATE_TEST_SUITE_P(Engines, ConnectionPoolTest, ::testing::ValuesIn(test::allEngines()),
                         test::engineTestName);

TEST(ConnectionPool, BadUrlFailsOnAcquireAndFreesItsPlace)
{
    ConnectionPool pool("nonsense:x", 1);
    EXPECT_THROW(pool.acquire(), Error);
    EXPECT_THROW(pool.acquire(20), Error); // the place is free again: same error, no time-out
    try {
        pool.acquire(20);
    } catch (const Error& e) {
        // Finding these words would mean that the call had waited for a place instead of failing
        // on the URL.
        EXPECT_EQ(std::string(e.what()).find("became free"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace hostfw::db
