#include "server/transport/sign_in_throttle.h"

#include <algorithm>

namespace cmpserver {

std::chrono::milliseconds SignInThrottle::waitFor(const std::string& operatorCode,
                                                  const std::string& peer,
                                                  Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    return std::max(remaining(m_byOperator, operatorCode, now), remaining(m_byPeer, peer, now));
}

void SignInThrottle::failed(const std::string& operatorCode, const std::string& peer,
                            Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    recordFailure(m_byOperator, operatorCode, now);
    recordFailure(m_byPeer, peer, now);
}

void SignInThrottle::succeeded(const std::string& operatorCode, const std::string& peer)
{
    std::lock_guard lock(m_mutex);
    m_byOperator.erase(operatorCode);
    m_byPeer.erase(peer);
}

std::size_t SignInThrottle::trackedEntries()
{
    std::lock_guard lock(m_mutex);
    return m_byOperator.size() + m_byPeer.size();
}

std::chrono::milliseconds SignInThrottle::remaining(const Table& table, const std::string& key,
                                                    Clock::time_point now) const
{
    const auto it = table.find(key);
    if (it == table.end() || it->second.notBefore <= now)
        return std::chrono::milliseconds::zero();
    return std::chrono::ceil<std::chrono::milliseconds>(it->second.notBefore - now);
}

void SignInThrottle::recordFailure(Table& table, const std::string& key, Clock::time_point now)
{
    if (table.size() >= m_policy.maxEntries && !table.contains(key))
        prune(table, now);
    Entry& e = table[key];
    e.failures = std::min(e.failures + 1, 1000);
    const int over = e.failures - m_policy.freeFailures;
    if (over <= 0)
        return;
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

} // namespace cmpserver
