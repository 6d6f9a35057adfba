// A change sent with an Idempotency-Key is applied at most once: its key, operator, method,
// argument hash and answer are recorded in its own transaction, a repeat is answered from the
// record, and the key with another call is refused.
#include "tests/server/rules_fixture.h"

#include "platform/db/db_error.h"
#include "server/rules/call_keys.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class CallKeys : public RulesTest {
protected:
    Dispatcher::TextAnswer keyed(const std::string& method, const json& args,
                                 const std::string& key, const std::string& op = "ADM")
    {
        return m_dispatcher->callText(op, Dispatcher::objectName, method, args, {}, key);
    }
    long long batches() { return count("SELECT COUNT(*) FROM CALEHIST"); }
    long long keys() { return count("SELECT COUNT(*) FROM CHAVECHAMADA"); }
    long long version(const std::string& branch)
    {
        return count("SELECT COALESCE((SELECT NRVERSAO FROM CALEVERS WHERE CDFILIAL = '" + branch
                     + "'), 0)");
    }
};

// Every changing method: the repeat gives the first answer, word for word, marked as a
// repeat, and neither the calendar, its version nor its history move.
TEST_P(CallKeys, ARepeatIsAnsweredFromTheRecordAndRunsNothing)
{
    seed("0001", "05", {"2024-02-02", "2024-02-09", "2024-03-01"});
    struct Case {
        const char* method;
        json args;
    };
    const std::vector<Case> cases{
        {"SetCaleComp", deltaArgs({insert("0001", "05", "2024-02-16")})},
        {"DelCaleCompDia", {"0001", "05", "2024-02-09"}},
        {"CalculaEntregas", {"0001", "05", "2024-01-01", "2024-01-01", 12, "S"}},
        {"SetExporta", {"0001", "T", "_0004_", " ", "2024-02-01", "2024-02-29", "", "ADM"}},
        {"DelCaleCompMes", {"0004", "05", "2024-01-01", "02/2024"}},
        {"DelCaleCompAno", {"0001", "05", "2024-01-01", "2024"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.args.dump());
        const std::string key = "chave-" + std::to_string(++n);
        const auto first = keyed(c.method, c.args, key);
        ASSERT_TRUE(first.ok) << first.body;
        EXPECT_FALSE(first.replayed);
        const auto calendar = snapshot();
        const long long history = batches();
        const long long v1 = version("0001"), v4 = version("0004");

        const auto again = keyed(c.method, c.args, key);
        EXPECT_TRUE(again.ok);
        EXPECT_TRUE(again.replayed);
        EXPECT_EQ(again.body, first.body);
        // The JSON form gives the same answer.
        EXPECT_EQ(m_dispatcher->call("ADM", Dispatcher::objectName, c.method, c.args, key),
                  json::parse(first.body));
        EXPECT_EQ(snapshot(), calendar);
        EXPECT_EQ(batches(), history);
        EXPECT_EQ(version("0001"), v1);
        EXPECT_EQ(version("0004"), v4);
    }
    EXPECT_EQ(keys(), static_cast<long long>(cases.size()));
    // What a key's row holds.
    const auto row = m_conn->select("SELECT CDOPERADOR, NMMETODO, DSHASHARGS, DTHRCRIACAO"
                                    " FROM CHAVECHAMADA WHERE CDCHAVE = 'chave-1'");
    ASSERT_EQ(row.rows.size(), 1u);
    EXPECT_EQ(row.rows[0][0].toText(), "ADM");
    EXPECT_EQ(row.rows[0][1].toText(), "SetCaleComp");
    EXPECT_EQ(row.rows[0][2].toText(), Internal::argumentsHash(cases[0].args));
    EXPECT_EQ(row.rows[0][2].toText().size(), 64u);
    EXPECT_EQ(row.rows[0][3].toText().size(), 20u); // YYYY-MM-DDTHH:MM:SSZ
}

// The day a buyer added is there once, and the history has one batch, however often the
// call comes again.
TEST_P(CallKeys, TheResentAdditionOfADayIsThereOnce)
{
    const json args = deltaArgs({insert("0001", "05", "2024-02-16")});
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(keyed("SetCaleComp", args, "k1").ok);
    EXPECT_EQ(days("0001", "05"), std::vector<std::string>{"2024-02-16"});
    EXPECT_EQ(batches(), 1);
    // Without the key the same call runs again, and the rules refuse the day already there.
    refused("SetCaleComp", args, "dia de entrega");
}

TEST_P(CallKeys, TheKeyOfAnotherCallIsRefusedAndRunsNothing)
{
    ASSERT_TRUE(keyed("SetCaleComp", deltaArgs({insert("0001", "05", "2024-02-16")}), "k1").ok);
    struct Case {
        const char* name;
        const char* method;
        json args;
        const char* op;
    };
    const std::vector<Case> cases{
        {"other arguments", "SetCaleComp", deltaArgs({insert("0001", "05", "2024-02-23")}), "ADM"},
        {"another method", "DelCaleCompDia", {"0001", "05", "2024-02-16"}, "ADM"},
        {"another operator", "SetCaleComp", deltaArgs({insert("0001", "05", "2024-02-16")}),
         "OPER2"},
    };
    const auto calendar = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            keyed(c.method, c.args, "k1", c.op);
            ADD_FAILURE() << "not refused";
        } catch (const KeyReused& e) {
            EXPECT_NE(e.message().find("Idempotency-Key"), std::string::npos) << e.message();
        }
        EXPECT_EQ(snapshot(), calendar);
        EXPECT_EQ(batches(), 1);
    }
    EXPECT_EQ(std::string(idempotencyKeyReusedCode), "idempotency_key_reused");
}

// A refusal by the rules applies nothing and so records nothing: the same key may carry the
// corrected call. Reads ignore the key.
TEST_P(CallKeys, RefusalsAndReadsRecordNoKey)
{
    const auto refusal = keyed("DelCaleCompDia", {"0001", "05", "2023-06-01"}, "k1");
    EXPECT_FALSE(refusal.ok);
    EXPECT_FALSE(refusal.replayed);
    EXPECT_EQ(keys(), 0);
    const auto read = keyed("GetCaleComp", {"0001", "05", "2024"}, "k2");
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(keys(), 0);
    EXPECT_FALSE(keyed("GetCaleComp", {"0001", "05", "2024"}, "k2").replayed);
    EXPECT_TRUE(keyed("SetCaleComp", deltaArgs({insert("0001", "05", "2024-02-16")}), "k1").ok);
    EXPECT_TRUE(keyed("SetCaleComp", deltaArgs({insert("0001", "05", "2024-02-23")}), "k2").ok);
    EXPECT_EQ(keys(), 2);
}

TEST_P(CallKeys, AKeyHasOneToSixtyFourLettersDigitsDashesOrUnderscores)
{
    const json args = deltaArgs({insert("0001", "05", "2024-02-16")});
    for (const std::string& key : {std::string(), std::string(65, 'a'), std::string("a b"),
                                  std::string("a,b"), std::string("a.b"), std::string("a\nb"),
                                  std::string("chave\xc3\xa7")}) {
        SCOPED_TRACE(key);
        try {
            keyed("SetCaleComp", args, key);
            ADD_FAILURE() << "accepted";
        } catch (const BadRequest& e) {
            EXPECT_NE(e.message().find("Idempotency-Key"), std::string::npos) << e.message();
        }
        // Reads too: a malformed key is a malformed request.
        EXPECT_THROW(keyed("GetCaleComp", {"0001", "05", "2024"}, key), BadRequest);
    }
    EXPECT_TRUE(snapshot().empty());
    const std::string longest(64, 'Z');
    EXPECT_TRUE(keyed("SetCaleComp", args, longest).ok);
    EXPECT_TRUE(keyed("SetCaleComp", deltaArgs({insert("0001", "05", "2024-02-23")}),
                      "aZ09-_").ok);
    EXPECT_EQ(keys(), 2);
}

// Keys go once past their retention (24 hours at the least); a key pruned no longer answers.
TEST_P(CallKeys, KeysArePrunedPastTheirRetention)
{
    const json args = deltaArgs({insert("0001", "05", "2024-02-16")});
    ASSERT_TRUE(keyed("SetCaleComp", args, "k1").ok);
    const auto now = std::chrono::system_clock::now();
    EXPECT_EQ(Internal::pruneCallKeys(*m_conn, now + 23h, 24h), 0);
    // A shorter retention counts as the least one.
    EXPECT_EQ(Internal::pruneCallKeys(*m_conn, now + 2h, 1h), 0);
    EXPECT_TRUE(keyed("SetCaleComp", args, "k1").replayed);
    EXPECT_EQ(Internal::pruneCallKeys(*m_conn, now + 48h, 72h), 0);
    EXPECT_EQ(Internal::pruneCallKeys(*m_conn, now + 24h + 2s, 24h), 1);
    EXPECT_EQ(keys(), 0);
    // Pruned: the call runs as a new one (and the rules find the day there).
    const auto again = keyed("SetCaleComp", args, "k1");
    EXPECT_FALSE(again.ok);
    EXPECT_FALSE(again.replayed);
}

// A busy attempt rolls back its key's row with the rest; the next attempt claims it anew
// and records the answer.
TEST_P(CallKeys, BusyRetriesClaimTheKeyOnEachAttempt)
{
    m_dispatcher->setBeforeCommit([](hostfw::db::Connection& db, int attempt) {
        if (attempt > 1)
            return;
        if (db.engine() == hostfw::db::Engine::PostgreSQL)
            db.executeScript("DO $$ BEGIN RAISE EXCEPTION 'collision'"
                             " USING ERRCODE = 'serialization_failure'; END $$");
        throw hostfw::db::DbError(hostfw::db::ErrorKind::Busy, "database is locked");
    });
    const json args = {"0001", "05", "2024-01-01", "2024-01-01", 1, "S"};
    const auto first = keyed("CalculaEntregas", args, "k1");
    ASSERT_TRUE(first.ok) << first.body;
    EXPECT_FALSE(first.replayed);
    EXPECT_EQ(keys(), 1);
    EXPECT_EQ(batches(), 1);
    const auto again = keyed("CalculaEntregas", args, "k1");
    EXPECT_TRUE(again.replayed);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(batches(), 1);
}

// Two servers get the same call with the same key at once (the client resent it while the
// first was still running): the second waits on the first's key row and answers from it.
TEST_P(CallKeys, ConcurrentDuplicatesAreAppliedOnce)
{
    if (engine() != hostfw::db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite writers hold the whole file: the second never runs beside the "
                        "first";
    hostfw::db::ConnectionPool otherPool(url(), 2);
    Dispatcher other(otherPool);
    const json args = {"0001", "05", "2024-01-01", "2024-01-01", 12, "S"};
    std::future<Dispatcher::TextAnswer> second;
    std::atomic<bool> waited{false};
    m_dispatcher->setBeforeCommit([&](hostfw::db::Connection&, int attempt) {
        if (attempt > 1)
            return;
        // Held before its commit, the first lets the second start and waits until the
        // second is blocked on the key's row.
        second = std::async(std::launch::async, [&] {
            return other.callText("ADM", Dispatcher::objectName, "CalculaEntregas", args, {},
                                  std::string("k1"));
        });
        auto watcher = hostfw::db::Connection::open(url());
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto p = watcher->select(
                "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database()"
                " AND wait_event_type = 'Lock' AND query LIKE '%CHAVECHAMADA%'");
            if (p.rows.at(0).at(0).toInteger() > 0) {
                waited = true;
                return;
            }
            std::this_thread::sleep_for(5ms);
        }
    });
    const auto first = keyed("CalculaEntregas", args, "k1");
    ASSERT_TRUE(second.valid());
    const auto duplicate = second.get();
    EXPECT_TRUE(waited.load()) << "the duplicate never waited on the key's row";
    ASSERT_TRUE(first.ok) << first.body;
    EXPECT_FALSE(first.replayed);
    ASSERT_TRUE(duplicate.ok) << duplicate.body;
    EXPECT_TRUE(duplicate.replayed);
    EXPECT_EQ(duplicate.body, first.body);
    EXPECT_EQ(batches(), 1);
    EXPECT_EQ(version("0001"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CALECOMP"), 52);
}

} // namespace

CMPSERVER_RULES_SUITE(CallKeys);

} // namespace cmpserver::testing
