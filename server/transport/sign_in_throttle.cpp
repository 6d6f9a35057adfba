/*
 * Keeps failure counts in four tables under one mutex and turns them into waiting times. A caller
 * asks waitFor() or keyWaitFor() before checking a credential and reports the result afterwards;
 * asking never adds a failure. Each failure first decays the entry's old count, then adds one and,
 * past the free failures, sets the time before which the next attempt is refused.
 */
#include "server/transport/sign_in_throttle.h"

#include <algorithm>

namespace cmpserver {

std::chrono::milliseconds SignInThrottle::waitFor(const std::string& operatorCode,
                                                  const std::string& peer,
                                                  Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    // The longest of the three waits governs, so an attempt goes ahead only when no count holds it
    // back.
    const auto wait = std::max({remaining(m_byPair, pairKey(operatorCode, peer), now),
                                remaining(m_byPeer, peer, now),
                                remaining(m_byOperator, operatorCode, now)});
    // Relaxed order is enough: the counter guards no other data, and its getter reads it without
    // the mutex.
    if (wait.count() > 0)
        m_slowedSignIns.fetch_add(1, std::memory_order_relaxed);
    return wait;
}

void SignInThrottle::failed(const std::string& operatorCode, const std::string& peer,
                            Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    recordFailure(m_byPair, pairKey(operatorCode, peer), m_policy.freeFailures, now);
    // Passing the code makes this table count distinct operators instead of attempts.
    recordFailure(m_byPeer, peer, m_policy.addressFreeFailures, now, &operatorCode);
    recordFailure(m_byOperator, operatorCode, m_policy.operatorFreeFailures, now);
}

void SignInThrottle::succeeded(const std::string& operatorCode, const std::string& peer)
{
    std::lock_guard lock(m_mutex);
    m_byPair.erase(pairKey(operatorCode, peer));
    m_byOperator.erase(operatorCode);
}

std::chrono::milliseconds SignInThrottle::keyWaitFor(const std::string& kind,
                                                     const std::string& peer,
                                                     Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    // The kind takes the operator's place in the pair, so each kind of key has its own count at an
    // address.
    const auto wait = remaining(m_byKeyPeer, pairKey(kind, peer), now);
    if (wait.count() > 0)
        m_slowedKeys.fetch_add(1, std::memory_order_relaxed);
    return wait;
}

void SignInThrottle::keyFailed(const std::string& kind, const std::string& peer,
                               Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    recordFailure(m_byKeyPeer, pairKey(kind, peer), m_policy.freeFailures, now);
}

std::size_t SignInThrottle::trackedEntries()
{
    std::lock_guard lock(m_mutex);
    return m_byPair.size() + m_byPeer.size() + m_byOperator.size() + m_byKeyPeer.size();
}

std::chrono::milliseconds SignInThrottle::remaining(const Table& table, const std::string& key,
                                                    Clock::time_point now) const
{
    const auto it = table.find(key);
    if (it == table.end() || it->second.notBefore <= now)
        return std::chrono::milliseconds::zero();
    // Rounded up, because 0.4 ms cut down to zero would read as leave to go ahead.
    return std::chrono::ceil<std::chrono::milliseconds>(it->second.notBefore - now);
}

void SignInThrottle::forget(Entry& e, Clock::time_point now) const
{
    // A forgetAfter of zero or less turns forgetting off, and also keeps the division below from
    // dividing by zero.
    if (now <= e.counted || m_policy.forgetAfter.count() <= 0)
        return;
    const auto periods = (now - e.counted) / m_policy.forgetAfter;
    if (periods >= e.failures) {
        e.failures = 0;
        e.counted = now;
        return;
    }
    e.failures -= static_cast<int>(periods);
    // Moves on by whole periods only, so the remainder still counts. With 5 failures and a 60 s
    // period, 150 s later 2 are forgotten, 3 stay, and the last 30 s go towards the next one.
    e.counted += periods * m_policy.forgetAfter;
}

void SignInThrottle::recordFailure(Table& table, const std::string& key, int freeFailures,
                                   Clock::time_point now, const std::string* code)
{
    // Only a new key can grow the table. Pruning must come before the entry is fetched, since it
    // may erase entries and leave the reference dangling.
    if (table.size() >= m_policy.maxEntries && !table.contains(key))
        prune(table, now);
    Entry& e = table[key];
    forget(e, now);
    if (code) {
        // Once the count has decayed to zero the remembered codes go too, so the same code can
        // count again.
        if (e.failures == 0)
            e.codes.clear();
        // A repeated code leaves the count, the start of decay and the wait as they are.
        if (e.codes.contains(*code))
            return;
        // Past twice the free failures the address is held back anyway: stop remembering.
        if (e.codes.size() < 2 * static_cast<std::size_t>(std::max(freeFailures, 1)))
            e.codes.insert(*code);
    }
    // The cap bounds how long a count takes to decay: at one a minute, 1000 failures are gone in
    // under 17 hours.
    e.failures = std::min(e.failures + 1, 1000);
    e.counted = now;
    const int over = e.failures - freeFailures;
    if (over <= 0)
        return;
    // With 3 free failures, a first delay of 1 s and a bound of 60 s, the 4th failure waits 1 s,
    // the 5th 2 s, the 9th 32 s, and the 10th 60 s instead of 64. The loop stops at the bound, so
    // the doubling cannot overflow.
    auto delay = m_policy.firstDelay;
    for (int i = 1; i < over && delay < m_policy.maxDelay; ++i)
        delay *= 2;
    e.notBefore = now + std::min(delay, m_policy.maxDelay);
}

// Drops the entries whose wait has passed; when every entry is still waiting, the table is
// cleared rather than grown, so a flood of made-up names cannot exhaust memory.
void SignInThrottle::prune(Table& table, Clock::time_point now)
{
    std::erase_if(table, [now](const auto& kv) { return kv.second.notBefore <= now; });
    if (table.size() >= m_policy.maxEntries)
        table.clear();
}

std::string SignInThrottle::pairKey(const std::string& operatorCode, const std::string& peer)
{
    // A NUL cannot be part of an address, so the pair cannot be forged from other names.
    return peer + '\0' + operatorCode;
}

} // namespace cmpserver
