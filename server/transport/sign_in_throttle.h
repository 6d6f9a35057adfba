#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace cmpserver {

// Slows repeated failed sign-ins, counted per operator and per peer address. After a few free
// failures each further one makes the next attempt wait, the wait doubling up to a bound; an
// attempt inside the wait is refused without checking the password. A success clears the
// counts of that operator and that peer. Thread-safe; the tables are bounded.
class SignInThrottle {
public:
    using Clock = std::chrono::steady_clock;

    struct Policy {
        int freeFailures = 3;
        std::chrono::milliseconds firstDelay{1000};
        std::chrono::milliseconds maxDelay{60000};
        size_t maxEntries = 10000;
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
    // Operators and peers currently counted.
    std::size_t trackedEntries();

private:
    struct Entry {
        int failures = 0;
        Clock::time_point notBefore{};
    };
    using Table = std::map<std::string, Entry>;

    void recordFailure(Table& table, const std::string& key, Clock::time_point now);
    std::chrono::milliseconds remaining(const Table& table, const std::string& key,
                                        Clock::time_point now) const;
    void prune(Table& table, Clock::time_point now);

    Policy m_policy;
    std::mutex m_mutex;
    Table m_byOperator;
    Table m_byPeer;
};

} // namespace cmpserver
