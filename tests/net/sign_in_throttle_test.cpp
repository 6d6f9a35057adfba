#include "server/transport/sign_in_throttle.h"

#include <gtest/gtest.h>

using cmpserver::SignInThrottle;
using namespace std::chrono_literals;

namespace {

SignInThrottle::Policy policy()
{
    SignInThrottle::Policy p;
    p.freeFailures = 2;
    p.firstDelay = 1000ms;
    p.maxDelay = 8000ms;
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

TEST(SignInThrottle, CountsPerOperatorAndPerPeer)
{
    SignInThrottle t(policy());
    for (int i = 0; i < 3; ++i)
        t.failed("OPER1", "10.0.0.1", t0);
    // Same operator from elsewhere, and anyone from the same peer, must wait too.
    EXPECT_EQ(t.waitFor("OPER1", "10.0.0.2", t0), 1000ms);
    EXPECT_EQ(t.waitFor("OPER2", "10.0.0.1", t0), 1000ms);
    EXPECT_EQ(t.waitFor("OPER2", "10.0.0.2", t0), 0ms);
    EXPECT_EQ(t.waitFor("OPER1", "10.0.0.1", t0 + 999ms), 1ms);
    EXPECT_EQ(t.waitFor("OPER1", "10.0.0.1", t0 + 1000ms), 0ms);
}

TEST(SignInThrottle, SuccessClearsTheCounts)
{
    SignInThrottle t(policy());
    for (int i = 0; i < 3; ++i)
        t.failed("OPER1", "10.0.0.1", t0);
    t.succeeded("OPER1", "10.0.0.1");
    EXPECT_EQ(t.waitFor("OPER1", "10.0.0.1", t0), 0ms);
    t.failed("OPER1", "10.0.0.1", t0);
    EXPECT_EQ(t.waitFor("OPER1", "10.0.0.1", t0), 0ms); // counting starts over
}

TEST(SignInThrottle, TablesStayBoundedUnderAFloodOfNames)
{
    SignInThrottle t(policy());
    for (int i = 0; i < 1000; ++i)
        for (int k = 0; k < 3; ++k)
            t.failed("OP" + std::to_string(i), "10.0.0." + std::to_string(i), t0);
    EXPECT_LE(t.trackedEntries(), 8u);
    // The latest names are still held back; old ones were dropped rather than grown.
    EXPECT_EQ(t.waitFor("OP999", "10.9.9.9", t0), 1000ms);
}
