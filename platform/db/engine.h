#pragma once

#include "platform/data/packet.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/db/params.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hostfw::db::Internal {

struct ParsedUrl;

// One open connection of one engine, over the engine's own C API. It owns its handle and its
// prepared statements (kept per SQL text) and throws DbError with the kind the engine's code
// gives. Connection holds one and delegates every call to it; one thread at a time.
class EngineConnection {
public:
    virtual ~EngineConnection() = default;

    virtual const Dialect& dialect() const = 0;

    // The result's fields take the column names (upper-cased) and their types.
    virtual DataPacket select(const std::string& sql, const Params& params) = 0;
    // The rows affected.
    virtual long long execute(const std::string& sql, const Params& params) = 0;
    // Statements separated by ";", no parameters, never cached.
    virtual void executeScript(const std::string& script) = 0;
    // A statement whose row count nobody reads: an engine with round trips may send it with
    // the next one. Run now unless the engine says otherwise.
    virtual void executeLater(const std::string& sql, const Params& params)
    {
        execute(sql, params);
    }

    // Each row's columns as the engine's text, without building a packet.
    virtual void scan(const std::string& sql, const Params& params,
                      const std::function<void(const RowText&)>& row) = 0;

    virtual void begin() = 0;
    // A transaction that only reads and sees one snapshot throughout.
    virtual void beginRead() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Rolls back a transaction left open; false when the connection is unusable.
    virtual bool recover() = 0;
    // Between uses (no transaction open): false when the connection is found unusable without
    // a round trip (a link the server closed, a database file moved or deleted).
    virtual bool alive() = 0;
    // See Connection::changeMark; nullopt where the engine cannot tell.
    virtual std::optional<ChangeMark> changeMark() { return std::nullopt; }
};

// Throw DbError when the database cannot be opened (Connection::open scrubs the password
// from the message).
// A missing SQLite file is created only with `create` (and never when read-only).
std::unique_ptr<EngineConnection> openSqlite(const ParsedUrl& url, bool readOnly, bool create);
std::unique_ptr<EngineConnection> openPostgres(const ParsedUrl& url, bool readOnly);
// SQLite's process-wide settings, made once before its first handle (any thread, any number
// of times); every sqlite3_open of the program goes after it.
void startSqlite();

} // namespace hostfw::db::Internal
