#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace cmpserver::Internal {

// Answers of calendar reads kept by key, each under the branch version (CALEVERS.NRVERSAO)
// it was read at: a lookup names the version the caller has just read in its own snapshot,
// and only an entry of exactly that version answers, so a hit is the same bytes the database
// would give now. Least recently used entries go first once the held bytes (texts, keys and
// a fixed overhead per entry) pass the bound; a bound of 0 keeps nothing. Thread-safe.
class AnswerCache {
public:
    explicit AnswerCache(std::size_t maxBytes) : m_maxBytes(maxBytes) {}
    AnswerCache(const AnswerCache&) = delete;
    AnswerCache& operator=(const AnswerCache&) = delete;

    bool enabled() const { return m_maxBytes > 0; }
    std::shared_ptr<const std::string> find(const std::string& key, long long version);
    // Replaces what the key held. A text larger than the bound is not kept.
    void store(const std::string& key, long long version, std::string text);

    // A lookup answered by a copy kept elsewhere under a proof of its own.
    void countHit() { m_hits.fetch_add(1, std::memory_order_relaxed); }

    std::size_t bytes() const;
    std::size_t entries() const;
    // Lookups answered and not answered since the cache was made.
    std::uint64_t hits() const { return m_hits.load(std::memory_order_relaxed); }
    std::uint64_t misses() const { return m_misses.load(std::memory_order_relaxed); }

    // What an entry costs besides its key and text: list and map nodes, the shared text.
    static constexpr std::size_t entryOverhead = 160;

private:
    struct Entry {
        std::string key;
        long long version = 0;
        std::shared_ptr<const std::string> text;
        std::size_t cost = 0;
    };
    using Order = std::list<Entry>; // most recently used first

    void dropLocked(Order::iterator it);

    const std::size_t m_maxBytes;
    mutable std::mutex m_mutex;
    Order m_order;
    std::unordered_map<std::string, Order::iterator> m_byKey;
    std::size_t m_bytes = 0;
    std::atomic<std::uint64_t> m_hits{0};
    std::atomic<std::uint64_t> m_misses{0};
};

} // namespace cmpserver::Internal
