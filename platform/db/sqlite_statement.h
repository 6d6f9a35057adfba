#pragma once

#include "platform/data/packet.h"
#include "platform/db/params.h"

#include <string>

namespace soci {
class session;
}

namespace sqlite_api {
struct sqlite3;
} // namespace sqlite_api

namespace hostfw::db::Internal {

class SqliteStatementCache;

// Statements on a SOCI SQLite session, through SQLite's own API so that every value is bound
// by name and every column keeps its declared type (SOCI reports expressions as text and
// cannot tell a date from a time stamp). Errors: hostfw::Error, category "db".
// Statements come from the connection's cache of prepared statements.
DataPacket sqliteSelect(SqliteStatementCache& cache, const std::string& sql,
                        const Params& params);
long long sqliteExecute(SqliteStatementCache& cache, const std::string& sql,
                        const Params& params);
void sqliteScript(soci::session& session, const std::string& script);
// Settings every connection gets: busy timeout, foreign keys, and WAL unless read-only.
void sqliteConfigure(soci::session& session, bool readOnly);
sqlite_api::sqlite3* sqliteHandle(soci::session& session);
// True while a transaction is open.
bool sqliteInTransaction(soci::session& session);

} // namespace hostfw::db::Internal
