#include "platform/db/connection.h"
#include "tests/support/test_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

namespace hostfw::db {
namespace {

namespace fs = std::filesystem;

struct LogRun {
    std::uintmax_t peak = 0; // of the -wal file, seen after each commit
    long long reads = 0;
    std::string readerError;
    std::string writerError;
};

// A writer commits kCommits changes of about 64 KB, each in a transaction or on its own,
// under a reader that is never without a read transaction: the next one begins before the
// last one ends, and each reads the latest rows, as many as a few of the writer's changes
// write.
LogRun writeUnderReaders(long long logLimit, bool inTransaction)
{
    constexpr int kCommits = 600; // about 40 MB of log if it never starts over
    const std::string url = hostfw::test::freshDatabaseUrl(Engine::SQLite);
    const fs::path log = url.substr(std::string("sqlite:").size()) + "-wal";
    auto writer = Connection::open(url);
    writer->executeScript("PRAGMA journal_size_limit = " + std::to_string(logLimit));
    writer->executeScript("CREATE TABLE T (K integer PRIMARY KEY, V text NOT NULL)");

    LogRun run;
    std::atomic<bool> stop{false};
    std::atomic<long long> reads{0};
    std::thread reader([&] {
        try {
            auto a = Connection::open(url);
            auto b = Connection::open(url);
            Connection* held = a.get();
            Connection* next = b.get();
            const char* const latest = "SELECT COUNT(*), SUM(length(V)) FROM"
                                       " (SELECT V FROM T ORDER BY K DESC LIMIT 200)";
            held->beginRead();
            held->select(latest);
            while (!stop) {
                next->beginRead();
                next->select(latest);
                held->commit();
                ++reads;
                std::swap(held, next);
            }
            held->commit();
        } catch (const std::exception& e) {
            run.readerError = e.what();
        }
    });
    try {
        const Params row = Params().set("P_V", std::string(4000, 'x'));
        const char* const insert = "INSERT INTO T (V) WITH RECURSIVE N (I) AS (SELECT 1"
                                   " UNION ALL SELECT I + 1 FROM N WHERE I < 16)"
                                   " SELECT :P_V FROM N";
        for (int i = 0; i < kCommits && run.readerError.empty(); ++i) {
            if (inTransaction) {
                Transaction tx(*writer);
                writer->execute(insert, row);
                tx.commit();
            } else {
                writer->execute(insert, row);
            }
            std::error_code ec;
            run.peak = std::max(run.peak, fs::file_size(log, ec));
        }
    } catch (const std::exception& e) {
        run.writerError = e.what();
    }
    stop = true;
    reader.join();
    run.reads = reads;
    return run;
}

// Readers that never all stop at once keep SQLite from starting its log over, so unbounded it
// grows with every commit; bounded by journal_size_limit, it stays within about that size
// (the last change may pass it before the log starts over) and no one gets an error; the
// same for changes made in a transaction and outside one.
TEST(SqliteLog, StaysBoundedUnderConstantReaders)
{
    constexpr long long kLimit = 1 << 20;
    const LogRun unbounded = writeUnderReaders(-1, true);
    ASSERT_EQ(unbounded.readerError, "");
    ASSERT_EQ(unbounded.writerError, "");
    ASSERT_GT(unbounded.peak, 8 * kLimit) << "the readers did not hold the log";

    for (const bool inTransaction : {true, false}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
        const LogRun bounded = writeUnderReaders(kLimit, inTransaction);
        EXPECT_EQ(bounded.readerError, "");
        EXPECT_EQ(bounded.writerError, "");
        EXPECT_GT(bounded.reads, 0);
        EXPECT_LT(bounded.peak, 2 * kLimit);
    }
}

// Allocator statistics cost a mutex shared by all connections on every allocation: they are
// off from the first handle on, including one made by a backup.
TEST(SqliteStart, AllocatorStatisticsAreOff)
{
    const fs::path dir =
        fs::temp_directory_path() / ("sqlite-start-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        auto c = Connection::open("sqlite:" + (dir / "a.db").string());
        c->executeScript("CREATE TABLE T (A TEXT); INSERT INTO T VALUES ('x');");
        EXPECT_EQ(c->select("SELECT A FROM T").rows.size(), 1u);
    }
    EXPECT_EQ(sqlite3_memory_used(), 0);
    EXPECT_EQ(sqlite3_memory_highwater(0), 0);
    fs::remove_all(dir);
}

} // namespace
} // namespace hostfw::db
