#include "server/transport/sign_in_throttle.h"

#include <gtest/gtest.h>

using cmpserver::SignInThrottle;
using namespace std::chrono_literals;

namespace {

SignInThrottle::Policy policy()
{
    SignInThrottle::Policy p;
    p.freeFailures = 2;
    p.addressFreeFailures = 4;
    p.operatorFreeFailures = 6;
    p.firstDelay = 1000ms;
    p.maxDelay = 8000ms;
    p.forgetAfter = 60s;
    p.maxEntries = 4;
    return p;
}

const auto t0 = SignInThrottle::Clock::time_point(100s);

} // namespace

TEST(SignInThrottle, DelayStartsAfterTheFreeFailuresAndDoublesUpToTheBound)
{
    SignInThrottle t(policy());
    auto now = t0;
    const std::vector<std::chrono::milliseconds> expected = {0ms,    0ms,    1000ms, 2000ms,
                                                             4000ms, 8000ms, 8000ms};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        t.failed("OPER1", "10.0.0.1", now);
        EXPECT_EQ(t.waitFor("OPER1", "10.0.0.1", now), expected[i]);
        now += expected[i]; // the next try comes when it is allowed
    }
}

TEST(SignInThrottle, OneOperatorsTypingSlowsOnlyThatOperatorAtThatAddress)
{
    SignInThrottle t(policy());
    for (int i = 0; i < 3; ++i)
        t.failed("OPER1", "10.0.0.1", t0);
    EXPECT_EQ(t.waitFor("OPER1", "10.0.0.1", t0), 1000ms);
    EXPECT_EQ(t.waitFor("OPER1", "10.0.0.1", t0 + 999ms), 1ms);
    EXPECT_EQ(t.waitFor("OPER1", "10.0.0.1", t0 + 1000ms), 0ms);
    // The same operator at his own desk, and a colleague at the same machine, go ahead.
    EXPECT_EQ(t.waitFor("OPER1", "10.0.0.2", t0), 0ms);
    EXPECT_EQ(t.waitFor("OPER2", "10.0.0.1", t0), 0ms);
}

TEST(SignInThrottle, ManyCodesFromOneAddressSlowThatAddress)
{
    SignInThrottle t(policy());
    for (int i = 0; i < 5; ++i)
        t.failed("OP" + std::to_string(i), "10.0.0.1", t0);
    EXPECT_EQ(t.waitFor("OTHER", "10.0.0.1", t0), 1000ms);
    EXPECT_EQ(t.waitFor("OTHER", "10.0.0.2", t0), 0ms);
}

TEST(SignInThrottle, OneOperatorsLongTypingNeverHoldsBackAColleagueAtTheSameMachine)
{
    SignInThrottle t(policy());
    auto now = t0;
    for (int i = 0; i < 12; ++i) {
        now += t.waitFor("OPER1", "10.0.0.1", now); // each try when it is allowed
        t.failed("OPER1", "10.0.0.1", now);
    }
    EXPECT_GT(t.waitFor("OPER1", "10.0.0.1", now), 0ms);
    EXPECT_EQ(t.waitFor("OPER2", "10.0.0.1", now), 0ms);
}

TEST(SignInThrottle, OneCodeFromManyAddressesSlowsThatOperator)
{
    SignInThrottle t(policy());
    for (int i = 0; i < 7; ++i)
        t.failed("OPER1", "10.0.1." + std::to_string(i), t0);
    EXPECT_EQ(t.waitFor("OPER1", "10.0.9.9", t0), 1000ms);
    EXPECT_EQ(t.waitFor("OPER2", "10.0.9.9", t0), 0ms);
}

TEST(SignInThrottle, FailuresAreForgottenOverTime)
{
    SignInThrottle t(policy());
    for (int i = 0; i < 4; ++i)
        t.failed("OPER1", "10.0.0.1", t0);
    // Two periods later two of the four are forgotten: the next failure is the third again.
    const auto later = t0 + 120s;
    EXPECT_EQ(t.waitFor("OPER1", "10.0.0.1", later), 0ms);
    t.failed("OPER1", "10.0.0.1", later);
    EXPECT_EQ(t.waitFor("OPER1", "10.0.0.1", later), 1000ms);
    // Long after, nothing is left: the free failures are free again.
    const auto muchLater = later + 1h;
    for (int i = 0; i < 2; ++i)
        t.failed("OPER1", "10.0.0.1", muchLater);
    EXPECT_EQ(t.waitFor("OPER1", "10.0.0.1", muchLater), 0ms);
}

TEST(SignInThrottle, SuccessClearsTheOperatorsCountsButNotTheAddresss)
{
    SignInThrottle t(policy());
    for (int i = 0; i < 3; ++i)
        t.failed("OPER1", "10.0.0.1", t0);
    t.succeeded("OPER1", "10.0.0.1");
    EXPECT_EQ(t.waitFor("OPER1", "10.0.0.1", t0), 0ms);
    t.failed("OPER1", "10.0.0.1", t0);
    EXPECT_EQ(t.waitFor("OPER1", "10.0.0.1", t0), 0ms); // counting starts over
    // The address counted OPER1 once; four more codes take it past its four free ones,
    // though the first of them signed in.
    for (const char* code : {"OPER2", "OPER3", "OPER4", "OPER5"})
        t.failed(code, "10.0.0.1", t0);
    EXPECT_EQ(t.waitFor("OPER6", "10.0.0.1", t0), 1000ms);
}

TEST(SignInThrottle, TablesStayBoundedUnderAFloodOfNames)
{
    SignInThrottle t(policy());
    for (int i = 0; i < 1000; ++i)
        for (int k = 0; k < 3; ++k)
            t.failed("OP" + std::to_string(i), "10.0.0." + std::to_string(i), t0);
    EXPECT_LE(t.trackedEntries(), 12u);
    // The latest names are still held back; old ones were dropped rather than grown.
    EXPECT_EQ(t.waitFor("OP999", "10.0.0.999", t0), 1000ms);
}

// Wrong keys count per address and per kind only: no count over all addresses that anyone
// could fill to hold back every program, and none that reaches the address's sign-ins.
TEST(SignInThrottle, WrongKeysSlowOnlyThatKindAtThatAddress)
{
    SignInThrottle t(policy());
    auto now = t0;
    const std::vector<std::chrono::milliseconds> expected = {0ms, 0ms, 1000ms, 2000ms, 4000ms};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0)
            now += expected[i - 1]; // the next try comes when it is allowed
        t.keyFailed("service key", "10.0.0.1", now);
        EXPECT_EQ(t.keyWaitFor("service key", "10.0.0.1", now), expected[i]);
    }
    EXPECT_EQ(t.keyWaitFor("feed key", "10.0.0.1", now), 0ms);
    EXPECT_EQ(t.waitFor("OPER1", "10.0.0.1", now), 0ms);
    EXPECT_EQ(t.keyWaitFor("service key", "10.0.0.2", now), 0ms);
    // Forgotten over time, one failure per period: of five, two periods later three are
    // left, and one more is the fourth.
    EXPECT_EQ(t.keyWaitFor("service key", "10.0.0.1", now + 4000ms), 0ms);
    t.keyFailed("service key", "10.0.0.1", now + 130s);
    EXPECT_EQ(t.keyWaitFor("service key", "10.0.0.1", now + 130s), 2000ms);

    // Wrong keys from many addresses hold back none of the others, and the table stays
    // bounded.
    for (int a = 0; a < 40; ++a)
        for (int i = 0; i < 3; ++i)
            t.keyFailed("service key", "10.0.1." + std::to_string(a), now);
    EXPECT_EQ(t.keyWaitFor("service key", "10.0.0.9", now), 0ms);
    EXPECT_LE(t.trackedEntries(), 4u);
}
