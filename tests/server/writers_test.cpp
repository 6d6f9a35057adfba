#include "tests/server/rules_fixture.h"

#include "platform/db/db_error.h"
#include "platform/db/schema.h"

#include <future>
#include <map>
#include <set>

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;

// Every change first takes its branches' CALEVERS rows, so writers of one branch run one
// after the other whatever the engine's isolation.
class Writers : public RulesTest {
protected:
    long long version(const std::string& branch)
    {
        return count("SELECT COALESCE((SELECT NRVERSAO FROM CALEVERS WHERE CDFILIAL = '"
                     + branch + "'), 0)");
    }
    std::map<std::string, long long> versions()
    {
        std::map<std::string, long long> v;
        for (const char* b : {"0001", "0002", "0003", "0004"})
            v[b] = version(b);
        return v;
    }
};

TEST_P(Writers, EveryChangeBumpsTheVersionOfEachBranchItChangesOnce)
{
    seed("0001", "05", {"2024-02-02", "2024-02-09", "2024-03-01"});
    struct Case {
        const char* method;
        json args;
        std::set<std::string> bumped;
    };
    const std::vector<Case> cases{
        {"GetCaleComp", {"0001", "05", "2024"}, {}},
        {"GetVerifica", {"0001", "T", "2024-01-01", "2024-12-31"}, {}},
        {"GetCaleCompExp", {"\u00a3", "T"}, {}},
        {"SetCaleComp",
         deltaArgs({insert("0004", "05", "2024-02-16"), insert("0001", "05", "2024-02-16"),
                    insert("0004", "05", "2024-02-23")}),
         {"0001", "0004"}},
        {"DelCaleCompDia", {"0001", "05", "2024-02-16"}, {"0001"}},
        {"CalculaEntregas", {"0001", "05", "2024-01-01", "2024-01-01", 12, "S"}, {"0001"}},
        {"SetExporta", {"0001", "T", "_0004_0002_", " ", "2024-02-01", "2024-02-29", "", "ADM"},
         {"0002", "0004"}},
        {"DelCaleCompMes", {"0004", "05", "2024-01-01", "02/2024"}, {"0004"}},
        {"DelCaleCompAno", {"0002", "05", "2024-01-01", "2024"}, {"0002"}},
        // A refused change writes nothing, its version included.
        {"DelCaleCompDia", {"0001", "05", "2023-06-01"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.args.dump());
        auto expected = versions();
        for (const std::string& b : c.bumped)
            ++expected[b];
        call(c.method, c.args);
        EXPECT_EQ(versions(), expected);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM CALEVERS"), 3); // 0003 was never changed
}

TEST_P(Writers, MigrationGivesEveryBranchItsVersionRow)
{
    EXPECT_EQ(count("SELECT COUNT(*) FROM CALEVERS"), 0); // the fixture's branches came later
    exec("DELETE FROM SCHEMA_VERSION WHERE NRVERSAO = 2");
    exec("DROP TABLE CALEVERS");
    hostfw::db::migrate(*m_conn);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CALEVERS WHERE NRVERSAO = 0"),
              count("SELECT COUNT(*) FROM FILIAL"));
}

// A change that collides with another on a fresh transaction's edge (a serialization failure,
// a deadlock) is run again from its arguments as they came; past the attempts it is refused
// as busy and leaves nothing behind.
TEST_P(Writers, BusyAttemptsAreRetriedOnAFreshTransaction)
{
    struct Case {
        int failing; // attempts that fail
        bool ok;
    };
    for (const Case c : {Case{1, true}, Case{Dispatcher::maxAttempts, false}}) {
        SCOPED_TRACE(c.failing);
        exec("DELETE FROM CALECOMP");
        const long long before = version("0001");
        int attempts = 0;
        m_dispatcher->setBeforeCommit([&](hostfw::db::Connection& db, int attempt) {
            attempts = attempt;
            if (attempt > c.failing)
                return;
            if (db.engine() == hostfw::db::Engine::PostgreSQL)
                db.executeScript("DO $$ BEGIN RAISE EXCEPTION 'collision'"
                                 " USING ERRCODE = 'serialization_failure'; END $$");
            throw hostfw::db::DbError(hostfw::db::ErrorKind::Busy, "database is locked");
        });
        const json r = call("CalculaEntregas", {"1", "5", "2024-01-01", "2024-01-01", 1, "S"});
        EXPECT_EQ(r.value("ok", !c.ok), c.ok) << r.dump();
        EXPECT_EQ(attempts, c.ok ? c.failing + 1 : c.failing);
        if (c.ok) {
            EXPECT_EQ(r["args"][0], "0001");
            EXPECT_EQ(days("0001", "05"), (std::vector<std::string>{
                                              "2024-01-05", "2024-01-12", "2024-01-19",
                                              "2024-01-26"}));
            EXPECT_EQ(version("0001"), before + 1);
        } else {
            EXPECT_EQ(r.value("code", ""), "busy");
            EXPECT_EQ(r.value("message", ""),
                      "O calendário está sendo alterado por outro usuário. Tente novamente.");
            EXPECT_TRUE(days("0001", "05").empty());
            EXPECT_EQ(version("0001"), before);
        }
    }
}

// A second writer of a branch waits for the first one's commit and then works on what it
// left: a calculation over another's fresh days neither doubles a day nor fails.
TEST_P(Writers, SecondWriterOfABranchWaitsForTheFirst)
{
    if (engine() != hostfw::db::Engine::PostgreSQL)
        GTEST_SKIP() << "a SQLite writer holds the whole file: no second writer runs beside it";
    ok("SetCaleComp", deltaArgs({insert("0001", "05", "2024-01-05")}));
    auto first = hostfw::db::Connection::open(url());
    hostfw::db::Transaction tx(*first);
    first->execute("UPDATE CALEVERS SET NRVERSAO = NRVERSAO + 1 WHERE CDFILIAL = '0001'");
    // What a calculation of the same window does in between.
    first->execute("DELETE FROM CALECOMP WHERE CDFILIAL = '0001'");
    for (const char* d : {"2024-01-05", "2024-01-12", "2024-01-19", "2024-01-26"})
        first->execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM)"
                       " VALUES ('0001', '05', :D, 'C')",
                       hostfw::db::Params().set("D", *hostfw::Date::parseIso(d)));
    auto second = std::async(std::launch::async, [&] {
        return call("CalculaEntregas", {"0001", "05", "2024-01-01", "2024-01-01", 1, "S"});
    });
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    tx.commit();
    const json r = second.get();
    EXPECT_TRUE(r.value("ok", false)) << r.dump();
    EXPECT_EQ(days("0001", "05"), (std::vector<std::string>{"2024-01-05", "2024-01-12",
                                                            "2024-01-19", "2024-01-26"}));
    EXPECT_EQ(rows("0001", "05").front().next, "2024-01-11");
}

// A writer that holds a branch past the lock timeout gets the others refused as busy, with
// the try-again message, after the bounded attempts; nothing of theirs is written.
TEST_P(Writers, WriterHeldPastTheLockTimeoutIsRefusedAsBusy)
{
    if (engine() != hostfw::db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite's wait for the file is shown in the db tests";
    const std::string db = m_conn->select("SELECT current_database()").rows.at(0).at(0).toText();
    exec("ALTER DATABASE " + db + " SET lock_timeout = '100ms'");
    exec("INSERT INTO CALEVERS (CDFILIAL) VALUES ('0001')"); // the fixture's came later
    auto first = hostfw::db::Connection::open(url());
    hostfw::db::Transaction tx(*first);
    first->execute("UPDATE CALEVERS SET NRVERSAO = NRVERSAO + 1 WHERE CDFILIAL = '0001'");
    const auto before = snapshot();
    const json r = call("SetCaleComp", deltaArgs({insert("0001", "05", "2024-02-02")}));
    EXPECT_EQ(r.value("code", ""), "busy") << r.dump();
    EXPECT_EQ(snapshot(), before);
    // Another branch is not held.
    ok("SetCaleComp", deltaArgs({insert("0004", "05", "2024-02-02")}));
    tx.commit();
    ok("SetCaleComp", deltaArgs({insert("0001", "05", "2024-02-02")}));
}

} // namespace

CMPSERVER_RULES_SUITE(Writers);

} // namespace cmpserver::testing
