#pragma once

#include "platform/data/packet.h"
#include "platform/db/params.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hostfw::db {

namespace Internal {
class EngineConnection;
}

class Dialect;

// One result row as the engine gives its columns: text of the stored value (dates as
// "YYYY-MM-DD" on both engines), valid only during the call that hands it over.
class RowText {
public:
    virtual ~RowText() = default;
    virtual bool isNull(int column) const = 0;
    virtual std::string_view text(int column) const = 0;
};

enum class Engine { SQLite, PostgreSQL };

// Where a connection stands among the database's commits: two marks of one connection are
// equal only when nobody, this connection included, committed anything between them.
struct ChangeMark {
    long long others = 0;       // SQLite's data_version: commits of any other connection
    unsigned long long own = 0; // commits of this connection
    bool operator==(const ChangeMark&) const = default;
};

// A database connection opened from a URL: "sqlite:PATH" or a PostgreSQL URI
// "postgresql://user:password@host:port/dbname?...", over the engine's own API (SQLite, libpq),
// with each SQL text prepared once and kept for the connection's life. Values are always
// bound, never pasted into SQL text; dates travel as "YYYY-MM-DD" on SQLite and as dates on
// PostgreSQL, and come back as DateTime values either way. Errors are DbError (db_error.h):
// category "db", the engine's message and a kind taken from the engine's code; a password in
// the URL never appears in a message. One connection is used by one thread at a time.
class Connection {
public:
    // readOnly: SQLite opens in read-only mode; PostgreSQL sets the session read-only (for the
    // host's look-ups; the role should also hold SELECT rights only).
    static std::unique_ptr<Connection> open(const std::string& url, bool readOnly = false);
    // A connection that never creates the database: a SQLite file that is not there is a
    // DbError of kind Missing (a mistyped path must not become an empty database).
    static std::unique_ptr<Connection> openExisting(const std::string& url,
                                                    bool readOnly = false);
    ~Connection();

    Engine engine() const { return m_engine; }
    // The engine's pieces of SQL, for statements built from parts.
    const Dialect& dialect() const;
    bool readOnly() const { return m_readOnly; }
    // The URL with any password masked, for messages and logs.
    std::string safeUrl() const;

    // Runs a SELECT; the packet's fields take their names (upper-cased) and types from the
    // result columns.
    DataPacket select(const std::string& sql, const Params& params = {});
    // Runs a SELECT and hands each row over as text, for answers written straight from the
    // columns; a column's text is the value as stored, so callers check what they rely on.
    void scan(const std::string& sql, const Params& params,
              const std::function<void(const RowText&)>& row);
    // Runs any other statement; returns the rows affected.
    long long execute(const std::string& sql, const Params& params = {});
    // Runs a statement whose row count the caller does not need. On PostgreSQL it goes with
    // the connection's next statement (or its COMMIT) in one round trip, in order, and a
    // failure of it is thrown by that next call; SQLite runs it now. For a writer's steps
    // that read nothing back (a lock, the writes before the history's).
    void executeLater(const std::string& sql, const Params& params = {});
    // Runs a script of statements separated by ";" at line ends (schema files); no parameters.
    void executeScript(const std::string& script);

    // On SQLite a writing connection begins IMMEDIATE, so that two writers queue on the busy
    // timeout instead of failing when the second one first writes.
    void begin();
    // A read-only transaction whose statements all see one snapshot of the database (SQLite:
    // a deferred transaction under WAL; PostgreSQL: REPEATABLE READ READ ONLY).
    void beginRead();
    void commit();
    void rollback();

    // Rolls back a transaction a failed user left open; false when the link is lost and the
    // connection should be dropped (the pool calls this when a lease ends).
    bool recover();

    // Between uses: false when the connection is found unusable without asking the server
    // (a few microseconds): a PostgreSQL link the server has closed (a restart, a terminated
    // session), a SQLite file moved or deleted under it.
    bool alive();
    // Opens the connection anew on the same URL and settings, never creating a SQLite file
    // (Missing when it is not there). Prepared statements and session settings start over.
    // On failure the old connection stays, and the DbError says why.
    void reopen();

    // Outside a transaction, a read of its own; inside a read transaction, the mark of its
    // snapshot. nullopt on PostgreSQL.
    std::optional<ChangeMark> changeMark();
    // What the connection's user keeps with it from one lease to the next (answers valid
    // under a change mark); let go when the connection reopens, as the marks start over.
    std::shared_ptr<void>& kept() { return m_kept; }

    // A read outside a transaction that outlives a restart of the database: a connection found
    // dead is reopened first, and one whose link is lost during the read is reopened and the
    // read run once more (a read is safe to repeat). A link that stays lost is a DbError of
    // kind ConnectionLost with the user's text "Banco de dados indisponível. Tente novamente
    // em instantes." For a connection of its own (the host's look-ups), not a pool's.
    DataPacket lookUp(const std::string& sql, const Params& params = {});

private:
    Connection() = default;
    static std::unique_ptr<Connection> openWith(const std::string& url, bool readOnly,
                                                bool create);
    std::unique_ptr<Internal::EngineConnection> m_engineConnection;
    std::string m_url; // to reopen; never shown (it may hold a password)
    bool m_inTransaction = false;
    Engine m_engine = Engine::SQLite;
    bool m_readOnly = false;
    std::string m_safeUrl;
    std::shared_ptr<void> m_kept;
};

// Commits on commit(); a destructor without commit rolls back and never throws.
class Transaction {
public:
    enum class Kind { Change, Read };
    explicit Transaction(Connection& c, Kind kind = Kind::Change);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& m_conn;
    bool m_done = false;
};

} // namespace hostfw::db
