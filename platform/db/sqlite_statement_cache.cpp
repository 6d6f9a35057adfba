/*
 * Lends out prepared statements by SQL text. A free entry is marked busy and reused; otherwise the
 * text is prepared and either stored or given to the caller as a one-off. The end of the Use
 * returns or finalizes it, so each Use must end before the cache does.
 */
#include "platform/db/sqlite_statement_cache.h"

#include "platform/db/binding.h"
#include "platform/db/db_error.h"

#include <sqlite3.h>

#include <cctype>

namespace hostfw::db::Internal {

namespace {

bool onlyBlanksLeft(const char* tail)
{
    for (; tail && *tail; ++tail) {
        if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';')
            return false;
    }
    return true;
}

} // namespace

SqliteStatementCache::~SqliteStatementCache()
{
    for (auto& [sql, entry] : m_entries)
        sqlite3_finalize(entry.st);
}

SqliteStatementCache::Use::~Use()
{
    if (m_owned) {
        sqlite3_finalize(m_entry->st);
        delete m_entry;
        return;
    }
    sqlite3_reset(m_entry->st);
    sqlite3_clear_bindings(m_entry->st);
    m_entry->busy = false;
}

sqlite3_stmt* SqliteStatementCache::prepare(const std::string& sql)
{
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    const int rc =
        sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &st, &tail);
    if (rc != SQLITE_OK)
        throw DbError(sqliteErrorKind(rc), sqlite3_errmsg(m_db));
    if (!st)
        throw Error("db", "The statement text is empty");
    // "SELECT 1; " passes, while "SELECT 1; SELECT 2" is refused. The statement has no owner yet,
    // so it is finalized before the throw.
    if (!onlyBlanksLeft(tail)) {
        sqlite3_finalize(st);
        throw Error("db", "Only one statement may be run at a time");
    }
    return st;
}

SqliteStatementCache::Use SqliteStatementCache::acquire(const std::string& sql,
                                                        const Params& params)
{
    const auto found = m_entries.find(sql);
    if (found != m_entries.end() && !found->second.busy) {
        // Checked before busy is set, so a throw leaves the entry free for the next run.
        checkBinding(found->second.names, params);
        found->second.busy = true;
        return Use(&found->second, false);
    }
    auto names = parameterNames(sql);
    checkBinding(names, params);
    sqlite3_stmt* st = prepare(sql);
    // A text already running (a nested use) or past the limit gets a statement of its own.
    if (found != m_entries.end() || m_entries.size() >= kMaxEntries)
        return Use(new Entry{st, std::move(names), true}, true);
    // Added only after preparing succeeded, so a bad text leaves no entry. Use may keep the
    // address because rehashing an unordered_map does not move its elements.
    Entry& entry = m_entries[sql];
    entry = Entry{st, std::move(names), true};
    return Use(&entry, false);
}

} // namespace hostfw::db::Internal
