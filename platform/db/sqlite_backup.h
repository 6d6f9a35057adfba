#pragma once

#include <string>

namespace hostfw::db {

// Copies the database of a "sqlite:PATH" URL into `target` with SQLite's online backup, safe
// while servers use it: the copy is one consistent moment (committed transactions only, the
// write-ahead log included) and writers go on meanwhile. The copy is written to a temporary
// file beside `target` (mode 0600) and renamed over it at the end, so a failed backup leaves
// no half file and an older copy stays until the new one is whole. Throws hostfw::Error
// (category "db") when the source is missing or unreadable, the target cannot be written,
// or the URL is not SQLite's (PostgreSQL has pg_dump for this).
void backupSqlite(const std::string& url, const std::string& target);

} // namespace hostfw::db
