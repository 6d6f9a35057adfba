#pragma once

#include "platform/db/params.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace hostfw::db::Internal {

// The prepared statements of one SQLite connection, keyed by their SQL text, so that a text
// run again (every call of a server method) skips SQLite's parser and planner. Destroying the
// cache finalizes them, so it must go before its connection closes. Used by one thread at a
// time, like its connection.
class SqliteStatementCache {
    struct Entry {
        sqlite3_stmt* st = nullptr;
        std::vector<std::string> names; // :NAME parameters, for the binding check
        bool busy = false;
    };

public:
    explicit SqliteStatementCache(sqlite3* db) : m_db(db) {}
    ~SqliteStatementCache();
    SqliteStatementCache(const SqliteStatementCache&) = delete;
    SqliteStatementCache& operator=(const SqliteStatementCache&) = delete;

    // One run of a statement. Ending it resets the statement and clears its bindings, so
    // that it never holds a read transaction open between runs.
    class Use {
    public:
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        sqlite3_stmt* get() const { return m_entry->st; }

    private:
        friend class SqliteStatementCache;
        explicit Use(Entry* entry, bool owned) : m_entry(entry), m_owned(owned) {}
        Entry* m_entry;
        bool m_owned; // a one-off statement, finalized at the end
    };

    // Checks params against the text's parameters (checkBinding) and gives its statement,
    // prepared on first use. Throws DbError when the text does not prepare or holds more than
    // one statement.
    Use acquire(const std::string& sql, const Params& params);

    sqlite3* db() const { return m_db; }

private:
    // The server's texts are a fixed set; past this, a text is prepared for one run only.
    static constexpr std::size_t kMaxEntries = 128;

    sqlite3_stmt* prepare(const std::string& sql);

    sqlite3* m_db;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace hostfw::db::Internal
