#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace cmpserver {

// Slows repeated failed sign-ins, counted three ways: per operator at one peer address (the
// typing of one person), per peer address over the distinct operator codes it failed with
// (one machine trying many codes; one operator's typing counts once there, so it never
// holds back a colleague at the same machine), and per operator over all addresses (many
// machines trying one code). After a
// count's free failures each further one makes the next attempt of that kind wait, the wait
// doubling up to a bound; an attempt inside a wait is refused without checking the password.
// Failures are forgotten over time, one per `forgetAfter` without a new one, and a success
// clears the operator's counts (not the address's: a known password must not wipe the trail
// of the codes tried beside it). The wider counts have more free failures, so that someone
// else's few tries from elsewhere do not lock an operator out. Thread-safe; the tables are
// bounded. The clock is the caller's, for tests.
class SignInThrottle {
public:
    using Clock = std::chrono::steady_clock;

    struct Policy {
        int freeFailures = 3;          // per operator at one address
        int addressFreeFailures = 10;  // per address, any operator
        int operatorFreeFailures = 20; // per operator, any address
        std::chrono::milliseconds firstDelay{1000};
        std::chrono::milliseconds maxDelay{60000};
        std::chrono::milliseconds forgetAfter{60000};
        size_t maxEntries = 10000; // per table
    };

    SignInThrottle() : SignInThrottle(Policy{}) {}
    explicit SignInThrottle(Policy policy) : m_policy(policy) {}

    // How long the caller must still wait before this operator may try from this peer; zero
    // when the attempt may go ahead.
    std::chrono::milliseconds waitFor(const std::string& operatorCode, const std::string& peer,
                                      Clock::time_point now = Clock::now());
    void failed(const std::string& operatorCode, const std::string& peer,
                Clock::time_point now = Clock::now());
    void succeeded(const std::string& operatorCode, const std::string& peer);
    // Wrong keys of one kind (a service key, a feed key) are counted per address only, with
    // the free failures of one operator at one address: a key names no operator, and a count
    // over all addresses would let anyone hold back every program. A good key clears nothing,
    // so that a key one holds does not wipe the trail of the keys tried beside it.
    std::chrono::milliseconds keyWaitFor(const std::string& kind, const std::string& peer,
                                         Clock::time_point now = Clock::now());
    void keyFailed(const std::string& kind, const std::string& peer,
                   Clock::time_point now = Clock::now());
    // Entries currently counted, over the tables.
    std::size_t trackedEntries();
    // Attempts turned away to wait since the throttle was made: sign-ins, and keys.
    std::uint64_t slowedSignIns() const { return m_slowedSignIns.load(std::memory_order_relaxed); }
    std::uint64_t slowedKeys() const { return m_slowedKeys.load(std::memory_order_relaxed); }

private:
    struct Entry {
        int failures = 0;
        Clock::time_point counted{}; // failures decay from here
        Clock::time_point notBefore{};
        std::set<std::string> codes; // per address: the codes counted already (bounded)
    };
    using Table = std::map<std::string, Entry>;

    // With `code`, a failure counts only for a code the entry has not counted yet.
    void recordFailure(Table& table, const std::string& key, int freeFailures,
                       Clock::time_point now, const std::string* code = nullptr);
    std::chrono::milliseconds remaining(const Table& table, const std::string& key,
                                        Clock::time_point now) const;
    void forget(Entry& e, Clock::time_point now) const;
    void prune(Table& table, Clock::time_point now);
    static std::string pairKey(const std::string& operatorCode, const std::string& peer);

    Policy m_policy;
    std::mutex m_mutex;
    Table m_byPair;
    Table m_byPeer;
    Table m_byOperator;
    Table m_byKeyPeer;
    std::atomic<std::uint64_t> m_slowedSignIns{0};
    std::atomic<std::uint64_t> m_slowedKeys{0};
};

} // namespace cmpserver
