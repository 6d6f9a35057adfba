#include "server/rules/answer_cache.h"

#include "tests/server/rules_fixture.h"
#include "tests/support/calendar_reference.h"

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;
using Internal::AnswerCache;

TEST(AnswerCache, AnswersOnlyTheVersionItWasReadAtAndNeverStepsBack)
{
    AnswerCache cache(1 << 20);
    cache.store("k", 3, "three");
    EXPECT_EQ(cache.find("k", 2), nullptr); // a server on an older snapshot reads for itself
    cache.store("k", 2, "two");             // ... and does not replace the newer answer
    ASSERT_NE(cache.find("k", 3), nullptr);
    EXPECT_EQ(*cache.find("k", 3), "three");
    EXPECT_EQ(cache.find("k", 4), nullptr); // a newer version drops the old answer
    EXPECT_EQ(cache.entries(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
}

TEST(AnswerCache, ManyDistinctKeysStayWithinTheBoundDroppingTheLeastRecentlyUsed)
{
    const std::size_t bound = 64 * 1024;
    AnswerCache cache(bound);
    const std::string text(1000, 'x');
    cache.store("kept", 1, text);
    for (int i = 0; i < 10000; ++i) {
        cache.store("key " + std::to_string(i), 1, text);
        ASSERT_LE(cache.bytes(), bound);
        if (i % 10 == 0) {
            ASSERT_NE(cache.find("kept", 1), nullptr) << i; // used often: stays
        }
    }
    EXPECT_NE(cache.find("key 9999", 1), nullptr);
    EXPECT_EQ(cache.find("key 0", 1), nullptr);
    EXPECT_GT(cache.entries(), 30u);

    cache.store("huge", 1, std::string(bound, 'y')); // larger than the bound: not kept
    EXPECT_EQ(cache.find("huge", 1), nullptr);
    EXPECT_LE(cache.bytes(), bound);

    AnswerCache off(0);
    off.store("k", 1, "t");
    EXPECT_EQ(off.find("k", 1), nullptr);
}

// GetCaleComp through a dispatcher with the answer cache, beside one without it and beside a
// second server (dispatcher and pool of its own) on the same database.
class CachedReads : public RulesTest {
protected:
    void SetUp() override
    {
        RulesTest::SetUp();
        if (IsSkipped())
            return;
        // As the migration gives branches that exist before it.
        exec("INSERT INTO CALEVERS (CDFILIAL, NRVERSAO) SELECT CDFILIAL, 0 FROM FILIAL");
        m_cached = std::make_unique<Dispatcher>(*m_pool, 1 << 20);
        m_otherPool = std::make_unique<hostfw::db::ConnectionPool>(url(), 2);
        m_other = std::make_unique<Dispatcher>(*m_otherPool, 1 << 20);
    }
    void TearDown() override
    {
        m_other.reset();
        m_otherPool.reset();
        m_cached.reset();
        RulesTest::TearDown();
    }

    static std::string text(Dispatcher& d, const json& args, const std::string& op = "ADM")
    {
        return d.callText(op, Dispatcher::objectName, "GetCaleComp", args).body;
    }
    // What the packet path gives, as the transport would send it.
    std::string reference(const json& args, const std::string& op = "ADM")
    {
        return test::referenceGetCaleCompAnswer(*m_pool, op, args);
    }
    // The cached answers (the miss that fills the cache and the hit after it), the lean
    // uncached one, the JSON one (the writer's text parsed) and the packet path's all agree;
    // gives that answer.
    std::string sameEverywhere(const json& args, const std::string& op = "ADM")
    {
        const std::string expected = reference(args, op);
        EXPECT_EQ(text(*m_dispatcher, args, op), expected);
        EXPECT_EQ(text(*m_cached, args, op), expected);
        EXPECT_EQ(text(*m_cached, args, op), expected);
        EXPECT_EQ(m_dispatcher->call(op, Dispatcher::objectName, "GetCaleComp", args),
                  json::parse(expected));
        return expected;
    }
    json rowsOf(const std::string& answer) { return json::parse(answer).at("data").at("rows"); }

    std::unique_ptr<Dispatcher> m_cached;
    std::unique_ptr<hostfw::db::ConnectionPool> m_otherPool;
    std::unique_ptr<Dispatcher> m_other;
};

TEST_P(CachedReads, CachedAnswersAreTheBytesOfTheUncachedPath)
{
    seed("0001", "05", {"2023-12-29", "2024-01-05", "2024-02-09", "2024-12-27", "2025-01-03"});
    seed("0003", "05", {"2024-03-01"});
    call("SetCaleComp", deltaArgs({insert("0001", "01", "2024-01-15")}));
    exec("INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0004', 'ADM')");
    struct Case {
        const char* name;
        json args;
        const char* op;
        std::size_t rows; // of an ok answer
        bool ok;
    };
    const std::vector<Case> cases{
        {"a year with days", {"0001", "05", "2024"}, "ADM", 3, true},
        {"another year", {"0001", "05", "2023"}, "ADM", 1, true},
        {"the next year", {"0001", "05", "2025"}, "ADM", 1, true},
        {"a year without days", {"0001", "05", "2030"}, "ADM", 0, true},
        {"codes as typed", {" 1", "5", " 2024 "}, "ADM", 3, true},
        {"a series written by a change", {"0001", "01", "2024"}, "ADM", 1, true},
        {"year 0", {"0001", "05", "0"}, "ADM", 0, true},
        {"year 10000", {"0001", "05", "10000"}, "ADM", 0, true},
        {"no year", {"0001", "05", ""}, "ADM", 0, true},
        {"unknown branch", {"0099", "05", "2024"}, "ADM", 0, true},
        {"unknown periodicity", {"0001", "99", "2024"}, "ADM", 0, true},
        {"rescinded branch", {"0003", "05", "2024"}, "ADM", 1, true},
        {"branch code that cannot be one", {"0;--", "05", "2024"}, "ADM", 0, false},
        {"restricted: the operator's branch", {"0001", "05", "2024"}, "OPER2", 3, true},
        {"restricted: not the operator's branch", {"0004", "05", "2024"}, "OPER2", 0, false},
        {"restricted: an unknown branch", {"0099", "05", "2024"}, "OPER2", 0, false},
        {"restricted: another operator's granted branch", {"0004", "05", "2024"}, "ADM", 0,
         true},
    };
    for (const bool restricted : {false, true}) {
        if (restricted)
            restrictBranches();
        for (const Case& c : cases) {
            const bool restrictedCase = std::string(c.name).rfind("restricted:", 0) == 0;
            if (restrictedCase != restricted)
                continue;
            SCOPED_TRACE(c.name);
            const std::string answer = sameEverywhere(c.args, c.op);
            const json j = json::parse(answer);
            ASSERT_EQ(j.at("ok").get<bool>(), c.ok) << answer;
            if (c.ok) {
                EXPECT_EQ(rowsOf(answer).size(), c.rows) << answer;
            }
        }
    }
    // After a change through the cached server the answer is the new one, still the same bytes.
    call("SetCaleComp", deltaArgs({insert("0001", "05", "2024-03-01")}), "OPER2");
    EXPECT_EQ(rowsOf(sameEverywhere({"0001", "05", "2024"}, "OPER2")).size(), 4u);
    m_cached->call("OPER2", Dispatcher::objectName, "DelCaleCompDia",
                   {"0001", "05", "2024-03-01"});
    EXPECT_EQ(rowsOf(sameEverywhere({"0001", "05", "2024"}, "OPER2")).size(), 3u);
}

// Rights are read on every call: a cached answer never reaches an operator who may not see it.
TEST_P(CachedReads, RightsAreCheckedOnEveryCallAndNeverCached)
{
    seed("0004", "05", {"2024-02-02"});
    const json args{"0004", "05", "2024"};
    ASSERT_TRUE(json::parse(text(*m_cached, args, "OPER2")).at("ok").get<bool>());
    restrictBranches();
    const json refused = json::parse(text(*m_cached, args, "OPER2"));
    EXPECT_FALSE(refused.at("ok").get<bool>());
    EXPECT_EQ(refused.value("code", ""), Dispatcher::refusedCode);
    EXPECT_FALSE(json::parse(text(*m_cached, args, "ADM")).at("ok").get<bool>());
    exec("INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0004', 'OPER2')");
    EXPECT_EQ(rowsOf(text(*m_cached, args, "OPER2")).size(), 1u);
    exec("DELETE FROM FILIOPER WHERE CDFILIAL = '0004'");
    EXPECT_FALSE(json::parse(text(*m_cached, args, "OPER2")).at("ok").get<bool>());
}

TEST_P(CachedReads, TwoServersOnOneDatabaseAnswerAlikeAfterEveryWrite)
{
    seed("0001", "05", {"2024-01-05", "2024-01-12"});
    const json args{"0001", "05", "2024"};
    auto bothSee = [&](std::size_t days) {
        // Twice each: the second answer is the cached one.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(rowsOf(text(*m_cached, args)).size(), days);
            EXPECT_EQ(rowsOf(text(*m_other, args)).size(), days);
        }
        EXPECT_EQ(text(*m_cached, args), reference(args));
        EXPECT_EQ(text(*m_other, args), reference(args));
    };
    bothSee(2);

    // A write through one server, a read through the other.
    m_cached->call("ADM", Dispatcher::objectName, "SetCaleComp",
                   deltaArgs({insert("0001", "05", "2024-01-19")}));
    bothSee(3);
    m_other->call("ADM", Dispatcher::objectName, "DelCaleCompAno",
                  {"0001", "05", "2024-01-01", "2024"});
    bothSee(0);
    m_other->call("ADM", Dispatcher::objectName, "CalculaEntregas",
                  {"0001", "05", "2024-01-01", "2024-01-01", 12, "S"});
    bothSee(52);

    // A change written by SQL that bumps the version as it must.
    {
        hostfw::db::Transaction tx(*m_conn);
        exec("UPDATE CALEVERS SET NRVERSAO = NRVERSAO + 1 WHERE CDFILIAL = '0001'");
        exec("DELETE FROM CALECOMP WHERE CDFILIAL = '0001' AND DTENTREGA < '2024-07-01'");
        tx.commit();
    }
    bothSee(26);

    // An export from the other server bumps its destination: 0004 was cached empty.
    const json dest{"0004", "05", "2024"};
    EXPECT_EQ(rowsOf(text(*m_cached, dest)).size(), 0u);
    m_other->call("ADM", Dispatcher::objectName, "SetExporta",
                  {"0001", "T", "_0004_", " ", "2024-01-01", "2024-12-31", "", "ADM"});
    EXPECT_EQ(rowsOf(text(*m_cached, dest)).size(), 26u);
    EXPECT_EQ(text(*m_cached, dest), reference(dest));
}

// One connection serves every call, so an answer it kept is there to be given again: every
// commit, another connection's, the connection's own or both, is seen by the next call, and
// the caller is judged on the operator's row as it stands now.
TEST_P(CachedReads, AnswersKeptWithAConnectionFollowEveryCommit)
{
    seed("0001", "05", {"2024-01-05", "2024-01-12"});
    hostfw::db::ConnectionPool onePool(url(), 1);
    Dispatcher one(onePool, 1 << 20);
    const json args{"0001", "05", "2024"};
    const Dispatcher::Admission active = [](const std::optional<OperatorStanding>& s) {
        return s && s->active;
    };
    const auto answers = [&] {
        return one.callText("OPER2", Dispatcher::objectName, "GetCaleComp", args, active);
    };
    const auto sees = [&](std::size_t days) {
        for (int i = 0; i < 2; ++i) { // the second from what the first left
            const auto a = answers();
            ASSERT_TRUE(a.admitted);
            ASSERT_EQ(a.body, reference(args, "OPER2"));
            EXPECT_EQ(rowsOf(a.body).size(), days);
        }
    };
    // Written by another connection as the rules would: the rows, then the version.
    const auto written = [&](const std::string& day) {
        seed("0001", "05", {day});
        exec("UPDATE CALEVERS SET NRVERSAO = NRVERSAO + 1 WHERE CDFILIAL = '0001'");
    };
    sees(2);
    written("2024-01-19");
    sees(3);
    one.call("ADM", Dispatcher::objectName, "SetCaleComp",
             deltaArgs({insert("0001", "05", "2024-01-26")}));
    sees(4);
    written("2024-02-02");
    one.call("ADM", Dispatcher::objectName, "DelCaleCompDia", {"0001", "05", "2024-01-05"});
    sees(4);

    restrictBranches();
    sees(4); // OPER2 holds the branch
    exec("DELETE FROM FILIOPER WHERE CDFILIAL = '0001' AND CDOPERADOR = 'OPER2'");
    for (int i = 0; i < 2; ++i) {
        const auto a = answers();
        EXPECT_TRUE(a.admitted);
        EXPECT_FALSE(a.ok) << a.body;
    }
    exec("INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0001', 'OPER2')");
    sees(4);
    exec("UPDATE OPERADOR SET IDATIVO = 'N' WHERE CDOPERADOR = 'OPER2'");
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(answers().admitted);
    }
}

TEST_P(CachedReads, ABranchWithoutItsVersionRowIsReadFromTheDatabase)
{
    exec("DELETE FROM CALEVERS WHERE CDFILIAL = '0002'");
    seed("0002", "05", {"2024-04-05"});
    const json args{"0002", "05", "2024"};
    EXPECT_EQ(rowsOf(text(*m_cached, args)).size(), 1u);
    // Nothing counts this SQL write, so nothing may have been kept from before it.
    seed("0002", "05", {"2024-04-12"});
    EXPECT_EQ(rowsOf(text(*m_cached, args)).size(), 2u);
    EXPECT_EQ(m_cached->answerCacheBytes(), 0u);
}

} // namespace

CMPSERVER_RULES_SUITE(CachedReads);

} // namespace cmpserver::testing
