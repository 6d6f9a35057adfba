#include "server/rules/trusted_answers.h"
#include "tests/server/rules_fixture.h"

#include <chrono>
#include <functional>
#include <thread>

namespace cmpserver::testing {

namespace {

using nlohmann::json;

bool waitFor(const std::function<bool()>& state, std::chrono::seconds bound = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!state()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

// GetCaleComp answered without a round trip while the server hears the database's notices
// of changes: beside it, a second server (m_dispatcher) and an administrator's SQL change
// what it answered.
class TrustedReads : public RulesTest {
protected:
    void SetUp() override
    {
        RulesTest::SetUp();
        if (IsSkipped())
            return;
        if (engine() != hostfw::db::Engine::PostgreSQL)
            GTEST_SKIP() << "notices of changes are PostgreSQL's";
        exec("INSERT INTO CALEVERS (CDFILIAL, NRVERSAO) SELECT CDFILIAL, 0 FROM FILIAL");
        m_trusting = std::make_unique<Dispatcher>(*m_pool, 1 << 20);
        m_trusting->trustWhileListening(url(), 1 << 20);
        ASSERT_TRUE(waitFor([&] { return trust().trusted(); })) << "never listened";
    }
    void TearDown() override
    {
        m_trusting.reset();
        RulesTest::TearDown();
    }
    const Internal::TrustedAnswers& trust() { return *m_trusting->trustedAnswers(); }

    std::string checked(const json& args, const std::string& op = "ADM")
    {
        return m_trusting->callText(op, Dispatcher::objectName, "GetCaleComp", args).body;
    }
    std::optional<std::string> trusted(const json& args, const std::string& op = "ADM")
    {
        auto a = m_trusting->trustedText(op, Dispatcher::objectName, "GetCaleComp", args, {});
        return a ? std::optional<std::string>(a->body) : std::nullopt;
    }
    // Waits until a notice sent after `before` was heard.
    void heardSince(std::uint64_t before)
    {
        ASSERT_TRUE(waitFor([&] { return trust().notices() > before; })) << "no notice";
    }
    static std::size_t rowsOf(const std::string& body)
    {
        return json::parse(body).at("data").at("rows").size();
    }

    std::unique_ptr<Dispatcher> m_trusting;
};

TEST_P(TrustedReads, AnswerIsTheCheckedOneUntilANoticeConcernsIt)
{
    seed("0001", "05", {"2024-01-05", "2024-01-12"});
    seed("0002", "05", {"2024-04-05"});
    const json args{"0001", "05", "2024"};
    const json other{"0002", "05", "2024"};
    EXPECT_FALSE(trusted(args)) << "answered before anything was checked";
    const std::string first = checked(args);
    ASSERT_EQ(rowsOf(first), 2u) << first;
    EXPECT_EQ(trusted(args), first);
    EXPECT_EQ(trusted({" 1", "5", "2024"}), checked({" 1", "5", "2024"})) << "codes as typed";
    EXPECT_FALSE(trusted(args, "OPER2")) << "another operator's answer is his own";
    ASSERT_EQ(rowsOf(checked(other)), 1u);

    // Another server writes the branch: its notice drops that branch only.
    const auto before = trust().notices();
    ok("SetCaleComp", deltaArgs({insert("0001", "05", "2024-01-19")}));
    heardSince(before);
    EXPECT_FALSE(trusted(args));
    EXPECT_TRUE(trusted(other)) << "a notice of another branch dropped this one";
    const std::string second = checked(args);
    EXPECT_EQ(rowsOf(second), 3u);
    EXPECT_EQ(trusted(args), second);

    // A change through the trusting server itself is seen at once, without its notice.
    m_trusting->call("ADM", Dispatcher::objectName, "DelCaleCompDia", {"0001", "05", "2024-01-19"});
    EXPECT_FALSE(trusted(args));
    EXPECT_FALSE(trusted(other));
    EXPECT_EQ(rowsOf(checked(args)), 2u);
}

// Whatever decides who may read: changed by an administrator's SQL, heard, and the checked
// path refuses (or answers) as it should.
TEST_P(TrustedReads, RightsChangedBySqlAreHeardAndChecked)
{
    seed("0001", "05", {"2024-01-05"});
    const json args{"0001", "05", "2024"};
    struct Case {
        const char* name;
        const char* sql;
        const char* op;
        bool okAfter;
    };
    const std::vector<Case> cases{
        {"branches restricted, not the operator's", "UPDATE PARAMGERAL SET IDRESTRFILIOPER = 'S'",
         "ADM", false},
        {"branch granted", "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0001', 'ADM')",
         "ADM", true},
        {"branch taken away", "DELETE FROM FILIOPER WHERE CDFILIAL = '0001'", "OPER2", false},
        {"restriction lifted", "UPDATE PARAMGERAL SET IDRESTRFILIOPER = 'N'", "OPER2", true},
        {"operator deactivated", "UPDATE OPERADOR SET IDATIVO = 'N' WHERE CDOPERADOR = 'OPER2'",
         "OPER2", true},
        {"branch rescinded", "UPDATE FILIAL SET IDCNTRRESC = 'S' WHERE CDFILIAL = '0001'", "ADM",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = checked(args, c.op);
        if (json::parse(before).at("ok").get<bool>()) {
            ASSERT_EQ(trusted(args, c.op), before);
        }
        const auto heard = trust().notices();
        exec(c.sql);
        heardSince(heard);
        EXPECT_FALSE(trusted(args, c.op));
        const std::string after = checked(args, c.op);
        EXPECT_EQ(json::parse(after).at("ok").get<bool>(), c.okAfter) << after;
    }
    // The deactivated operator's standing came with his answer: the caller's judge sees it.
    const auto kept = m_trusting->trustedText(
        "OPER2", Dispatcher::objectName, "GetCaleComp", args,
        [](const std::optional<OperatorStanding>& s) { return s && s->active; });
    EXPECT_FALSE(kept);
}

// The listening session ended by the server: nothing is trusted while it is down, nor what
// was heard before once a new one listens (notices may have gone unheard between).
TEST_P(TrustedReads, LostListenerTrustsNothingUntilANewOneListens)
{
    seed("0001", "05", {"2024-01-05"});
    const json args{"0001", "05", "2024"};
    const std::string first = checked(args);
    ASSERT_EQ(trusted(args), first);
    const int pid = trust().listenerPid();
    ASSERT_NE(pid, 0);
    exec("SELECT pg_terminate_backend(:P_PID)", hostfw::db::Params().set("P_PID", pid));
    ASSERT_TRUE(waitFor([&] { return !trust().trusted(); }));
    EXPECT_FALSE(trusted(args));
    // Written while nobody listens (or just as a new session starts): never heard here.
    ok("SetCaleComp", deltaArgs({insert("0001", "05", "2024-01-12")}));
    EXPECT_FALSE(trusted(args)) << "answered while not listening";
    ASSERT_TRUE(waitFor([&] { return trust().sessions() >= 2 && trust().trusted(); }));
    EXPECT_NE(trust().listenerPid(), pid);
    EXPECT_FALSE(trusted(args)) << "an answer from before the loss was trusted again";
    const std::string now = checked(args);
    EXPECT_EQ(rowsOf(now), 2u);
    EXPECT_EQ(trusted(args), now);
}

CMPSERVER_RULES_SUITE(TrustedReads);

} // namespace cmpserver::testing
