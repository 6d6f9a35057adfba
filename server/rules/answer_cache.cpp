#include "server/rules/answer_cache.h"

namespace cmpserver::Internal {

std::shared_ptr<const std::string> AnswerCache::find(const std::string& key, long long version)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_byKey.find(key);
    if (found == m_byKey.end()) {
        m_misses.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    const Order::iterator it = found->second;
    if (it->version != version) {
        m_misses.fetch_add(1, std::memory_order_relaxed);
        // Another version was read since: that entry can answer nobody any more, unless a
        // server on an older snapshot asks, which then reads the database itself.
        if (it->version < version)
            dropLocked(it);
        return nullptr;
    }
    m_order.splice(m_order.begin(), m_order, it);
    m_hits.fetch_add(1, std::memory_order_relaxed);
    return it->text;
}

void AnswerCache::store(const std::string& key, long long version, std::string text)
{
    const std::size_t cost = key.size() * 2 + text.size() + entryOverhead; // key in list and map
    std::lock_guard lock(m_mutex);
    const auto found = m_byKey.find(key);
    if (found != m_byKey.end()) {
        // Never step back: a reader of an older snapshot must not replace a newer entry.
        if (found->second->version > version)
            return;
        dropLocked(found->second);
    }
    if (cost > m_maxBytes)
        return;
    while (m_bytes + cost > m_maxBytes && !m_order.empty())
        dropLocked(std::prev(m_order.end()));
    m_order.push_front(
        Entry{key, version, std::make_shared<const std::string>(std::move(text)), cost});
    m_byKey.emplace(key, m_order.begin());
    m_bytes += cost;
}

std::size_t AnswerCache::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::size_t AnswerCache::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_order.size();
}

void AnswerCache::dropLocked(Order::iterator it)
{
    m_bytes -= it->cost;
    m_byKey.erase(it->key);
    m_order.erase(it);
}

} // namespace cmpserver::Internal
