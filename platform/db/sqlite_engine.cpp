#include "platform/db/binding.h"
#include "platform/db/db_error.h"
#include "platform/db/engine.h"
#include "platform/db/sql_tokens.h"
#include "platform/db/sqlite_statement_cache.h"
#include "platform/db/url.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>

namespace hostfw::db::Internal {

namespace {

// Two writers queue this long for each other's lock before one gives up with Busy.
const int kBusyTimeoutMs = 5000;

// The write-ahead log. After a commit, once the log holds kCheckpointPages pages, SQLite's
// own checkpoint copies them into the database; but the log only starts over from its
// beginning when a writer finds no reader using it, and under constant readers (every call
// reads) that moment never comes: the file grows for as long as the server runs. So past
// journal_size_limit a commit is followed by a checkpoint that also waits, at most
// kRestartWaitMs, for the readers of the log to finish (readers that begin once it is all
// copied read the database alone), and the next writer starts the log over and cuts the
// file back to that size.
const long long kLogLimitBytes = 16LL << 20;
const int kCheckpointPages = 1000;
const int kRestartWaitMs = 200;
// A wait that did not end with the log free is tried again this many pages later.
const int kRestartRetryPages = 256;
const int kLogHeaderBytes = 32;
const int kFrameHeaderBytes = 24;

struct Finalizer {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, Finalizer>;

// The message is the one of the handle's latest call, so this must run before anything else uses
// db.
[[noreturn]] void fail(sqlite3* db, int rc)
{
    throw DbError(sqliteErrorKind(rc), sqlite3_errmsg(db));
}

void bindValue(sqlite3* db, sqlite3_stmt* st, int index, const Param& p)
{
    const Variant& v = p.value();
    int rc = SQLITE_OK;
    switch (v.type()) {
    case Variant::Type::Null:
    case Variant::Type::Unassigned: rc = sqlite3_bind_null(st, index); break;
    case Variant::Type::Integer: rc = sqlite3_bind_int64(st, index, v.toInteger()); break;
    case Variant::Type::Float: rc = sqlite3_bind_double(st, index, v.toFloat()); break;
    case Variant::Type::Boolean: rc = sqlite3_bind_int(st, index, v.toBool()); break;
    default: {
        // Dates are stored as "YYYY-MM-DD" text, so they are bound in that form.
        const std::string text = valueText(p);
        // The value -1 is SQLite's SQLITE_TRANSIENT: it makes SQLite copy the bytes during the
        // call. The copy is needed because text is destroyed at the end of this case, before the
        // statement is stepped.
        const auto transient = reinterpret_cast<sqlite3_destructor_type>(
            static_cast<std::intptr_t>(-1));
        rc = sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()),
                                           transient);
    }
    }
    if (rc != SQLITE_OK)
        fail(db, rc);
}

void bindAll(sqlite3* db, sqlite3_stmt* st, const Params& params)
{
    // A name used twice in the statement has one index and is bound once. The loop follows the
    // statement, so extra entries in params are ignored, while a missing one throws.
    const int count = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= count; ++i) {
        const char* name = sqlite3_bind_parameter_name(st, i);
        // A plain "?" has no name, and forms such as "?1", "@X" or "$X" start with another sign.
        if (!name || name[0] != ':')
            throw Error("db", "Only :NAME parameters are supported");
        const Param* p = params.findParam(name + 1);
        if (!p)
            throw Error("db", std::string("The statement uses parameter ") + (name + 1)
                                  + ", which was not given");
        bindValue(db, st, i, *p);
    }
}

FieldType typeFromDeclared(std::string decl)
{
    std::transform(decl.begin(), decl.end(), decl.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto has = [&decl](const char* part) { return decl.find(part) != std::string::npos; };
    // The order of the tests decides, because they look for parts of words: "datetime" also
    // contains "date", so it must be tested first. "VARCHAR(10)" gives String and "NUMERIC(10,2)"
    // gives Float; a declaration that matches nothing falls to String.
    if (has("datetime") || has("timestamp"))
        return FieldType::DateTime;
    if (has("date"))
        return FieldType::Date;
    if (has("int"))
        return FieldType::Integer;
    if (has("char") || has("clob") || has("text"))
        return FieldType::String;
    if (has("real") || has("floa") || has("doub") || has("numeric") || has("decimal"))
        return FieldType::Float;
    if (has("bool"))
        return FieldType::Boolean;
    return FieldType::String;
}

// A column without a declared type (an expression) takes the type of its values.
FieldType typeFromValues(const std::vector<Row>& rows, std::size_t column)
{
    // Works on raw values, before typed() converts them. The values 1, NULL and 2.5 give Float,
    // and a single text makes the column String. With no rows, or with nulls alone, it is String
    // as well.
    bool anyInteger = false;
    bool anyFloat = false;
    for (const Row& row : rows) {
        switch (row[column].type()) {
        case Variant::Type::Integer: anyInteger = true; break;
        case Variant::Type::Float: anyFloat = true; break;
        case Variant::Type::Null: break;
        default: return FieldType::String;
        }
    }
    if (anyFloat)
        return FieldType::Float;
    return anyInteger ? FieldType::Integer : FieldType::String;
}

Variant rawValue(sqlite3_stmt* st, int col)
{
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_NULL: return Variant::null();
    case SQLITE_INTEGER:
        return Variant(static_cast<long long>(sqlite3_column_int64(st, col)));
    case SQLITE_FLOAT: return Variant(sqlite3_column_double(st, col));
    default: {
        // The text is asked for before its size, because the request may convert the value and the
        // byte count has to be that of the converted form. Blobs take this path too, and the
        // explicit size keeps zero bytes inside the value.
        const auto* text =
            reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        const int size = sqlite3_column_bytes(st, col);
        return Variant(std::string(text ? text : "", static_cast<std::size_t>(size)));
    }
    }
}

// SQLite stores a type with each value, so a value may differ from its column's type. An integer 3
// becomes 3.0 in a Float column and true in a Boolean one; pairs not handled directly are parsed
// from their text according to the field. Nulls pass unchanged.
Variant typed(const FieldDef& field, const Variant& raw)
{
    if (raw.isNull())
        return raw;
    if (raw.type() == Variant::Type::Integer) {
        if (field.type == FieldType::Integer)
            return raw;
        if (field.type == FieldType::Float)
            return Variant(static_cast<double>(raw.toInteger()));
        if (field.type == FieldType::Boolean)
            return Variant(raw.toInteger() != 0);
    }
    if (raw.type() == Variant::Type::Float && field.type == FieldType::Float)
        return raw;
    return valueFromText(field, raw.toText());
}

class SqliteDialect final : public Dialect {
public:
    std::string dayBefore(const std::string& dateExpr) const override
    {
        return "date(" + dateExpr + ", '-1 day')";
    }
    std::string isDistinct(const std::string& a, const std::string& b) const override
    {
        // IS NOT compares nulls as values: two nulls are not distinct, a null and a value are. The
        // operands go in without parentheses, so each must bind tighter than IS.
        return a + " IS NOT " + b;
    }
    std::string createWorkTable(const std::string& name,
                                const std::string& columns) const override
    {
        // A temporary table is visible to its own connection only and lasts until that closes.
        // With IF NOT EXISTS a second request succeeds and leaves the rows of the first in place.
        return "CREATE TEMP TABLE IF NOT EXISTS " + name + " (" + columns + ")";
    }
    std::string tableExists() const override
    {
        // Only the stored name is upper-cased, so P_TABLE must arrive in upper case. Temporary
        // tables are not listed in sqlite_master.
        return "SELECT 1 FROM sqlite_master WHERE type = 'table' AND upper(name) = :P_TABLE";
    }
    // An empty text means there is nothing to run, and migrate() skips it. On a writing connection
    // begin() already takes the database's single write lock.
    std::string lockForMigration(const std::string&) const override { return {}; }
    std::string bulkChangeSettings() const override { return {}; }
    // A statement waits only for locks (the busy timeout); it never waits on a server.
    std::string statementTimeout(int ms) const override
    {
        // This replaces the timeout set at opening and stays in force on the connection until it
        // is set again.
        return "PRAGMA busy_timeout = " + std::to_string(ms);
    }
    // Its planner drives a join from the smaller side without statistics.
    std::string analyzeWorkTable(const std::string&) const override { return {}; }
    // Dates are kept as text, so the JSON texts need no conversion.
    std::string jsonRows(
        const std::string& param,
        const std::vector<std::pair<std::string, std::string>>& columns) const override
    {
        // Each element of the JSON array is itself an array, read by position in the order of
        // columns. For param P and columns A and B the text is (SELECT json_extract(E.value,
        // '$[0]') AS A, json_extract(E.value, '$[1]') AS B FROM json_each(:P) AS E). The second
        // member of each pair is not used here.
        std::string sql = "(SELECT ";
        for (std::size_t i = 0; i < columns.size(); ++i)
            sql += (i ? ", json_extract(E.value, '$[" : "json_extract(E.value, '$[")
                   + std::to_string(i) + "]') AS " + columns[i].first;
        return sql + " FROM json_each(:" + param + ") AS E)";
    }
};

// A SQLite database file. Statements come from the connection's cache of prepared statements;
// a writing connection begins IMMEDIATE, so that two writers queue on the busy timeout instead
// of failing when the second one first writes.
class SqliteConnection final : public EngineConnection {
public:
    SqliteConnection(sqlite3* db, bool readOnly)
        : m_db(db), m_readOnly(readOnly), m_statements(std::make_unique<SqliteStatementCache>(db))
    {
        // Every commit, whatever the journal mode: data_version does not count this
        // connection's own.
        sqlite3_commit_hook(m_db, &SqliteConnection::committing, this);
    }
    ~SqliteConnection() override
    {
        // The statements are finalized before the handle closes.
        m_logLimit.reset();
        m_dataVersion.reset();
        m_statements.reset();
        sqlite3_close_v2(m_db);
    }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    const Dialect& dialect() const override
    {
        static const SqliteDialect d;
        return d;
    }
    DataPacket select(const std::string& sql, const Params& params) override;
    long long execute(const std::string& sql, const Params& params) override;
    void scan(const std::string& sql, const Params& params,
              const std::function<void(const RowText&)>& row) override;
    void executeScript(const std::string& script) override;
    // Kept prepared like any statement: every call runs two of them.
    void begin() override { execute(m_readOnly ? "BEGIN" : "BEGIN IMMEDIATE", {}); }
    // Deferred: the first read takes the WAL snapshot and no write lock is ever asked for.
    void beginRead() override { execute("BEGIN", {}); }
    void commit() override { execute("COMMIT", {}); }
    void rollback() override { execute("ROLLBACK", {}); }
    bool recover() override
    {
        try {
            if (sqlite3_get_autocommit(m_db) == 0)
                rollback();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    // A file renamed or deleted under an open handle is still written through it, and what is
    // written is lost with it: such a connection is not used again.
    bool alive() override
    {
        int moved = 0;
        const int rc = sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved);
        return rc != SQLITE_OK || moved == 0;
    }

    std::optional<ChangeMark> changeMark() override
    {
        if (!m_dataVersion)
            m_dataVersion = prepared("PRAGMA data_version");
        sqlite3_stmt* st = m_dataVersion.get();
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_ROW) {
            sqlite3_reset(st);
            fail(m_db, rc);
        }
        const long long others = sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
        return ChangeMark{.others = others, .own = m_commits};
    }

    // Takes over SQLite's checkpoint after each commit of this connection (see kLogLimitBytes).
    void boundLog()
    {
        m_logLimit = prepared("PRAGMA journal_size_limit");
        m_pageSize = pragmaValue(prepared("PRAGMA page_size").get(), m_pageSize);
        sqlite3_wal_hook(m_db, &SqliteConnection::afterCommit, this);
    }

private:
    StatementPtr prepared(const char* sql)
    {
        sqlite3_stmt* st = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr);
        StatementPtr kept(st);
        if (rc != SQLITE_OK)
            fail(m_db, rc);
        return kept;
    }
    // The pragma's value now, or `otherwise` when it cannot be read.
    static long long pragmaValue(sqlite3_stmt* st, long long otherwise)
    {
        long long value = otherwise;
        if (sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
        return value;
    }

    // Counted before the commit is made: one that then fails only moves the mark on.
    static int committing(void* self)
    {
        ++static_cast<SqliteConnection*>(self)->m_commits;
        return 0;
    }
    // Called by SQLite after a commit, the write lock released, with the pages in the log; the
    // checkpoint follows once the statement is through (checkpointAfterCommit).
    static int afterCommit(void* self, sqlite3*, const char*, int pages)
    {
        static_cast<SqliteConnection*>(self)->m_logPages = pages;
        return SQLITE_OK;
    }
    // After a statement that committed (a COMMIT, or a change outside a transaction): a
    // checkpoint as SQLite's own would make, or past journal_size_limit one that lets the log
    // start over. The commit stands whatever happens here, so nothing is reported.
    void checkpointAfterCommit()
    {
        if (m_logPages == 0 || sqlite3_get_autocommit(m_db) == 0)
            return;
        const int pages = std::exchange(m_logPages, 0);
        if (pages < m_waitedAt)
            m_waitedAt = 0; // the log started over meanwhile
        // Read each time, so that a connection that sets its own limit is obeyed.
        const long long limit = pragmaValue(m_logLimit.get(), kLogLimitBytes);
        const bool pastLimit =
            limit >= 0 && kLogHeaderBytes + pages * (m_pageSize + kFrameHeaderBytes) > limit
            && (m_waitedAt == 0 || pages >= m_waitedAt + kRestartRetryPages);
        if (!pastLimit) {
            if (pages >= kCheckpointPages)
                sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                          nullptr);
            return;
        }
        // On a new handle each time: on this one, and on a handle kept for it once it had
        // started the log over, the wait was seen to last until it gave up, as if it waited
        // for itself. Opening one costs little beside the copy, once every
        // journal_size_limit of log.
        sqlite3* checkpointer = openCheckpointer();
        const int rc = checkpointer ? sqlite3_wal_checkpoint_v2(checkpointer, nullptr,
                                                                SQLITE_CHECKPOINT_RESTART, nullptr,
                                                                nullptr)
                                    : SQLITE_CANTOPEN;
        sqlite3_close_v2(checkpointer);
        m_waitedAt = rc == SQLITE_OK ? 0 : pages;
    }
    // The wait for the readers holds the write lock: kept short, so that the writers queued
    // behind it (on their own busy timeout) never give up because of it. Null when it cannot
    // be opened: the log then waits for SQLite's own chance to start over.
    sqlite3* openCheckpointer() const
    {
        sqlite3* db = nullptr;
        const char* path = sqlite3_db_filename(m_db, "main");
        if (sqlite3_open_v2(path ? path : "", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr)
                != SQLITE_OK
            // A first read finds the log.
            || sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr)
                   != SQLITE_OK) {
            sqlite3_close_v2(db);
            return nullptr;
        }
        sqlite3_busy_timeout(db, kRestartWaitMs);
        return db;
    }

    sqlite3* m_db;
    bool m_readOnly;
    std::unique_ptr<SqliteStatementCache> m_statements;
    StatementPtr m_logLimit;
    StatementPtr m_dataVersion;
    unsigned long long m_commits = 0;
    long long m_pageSize = 4096;
    int m_logPages = 0; // in the log after this connection's last commit, 0 once handled
    int m_waitedAt = 0; // pages in the log at a wait for its readers that did not free it
};

DataPacket SqliteConnection::select(const std::string& sql, const Params& params)
{
    const auto st = m_statements->acquire(sql, params);
    bindAll(m_db, st.get(), params);
    // The first step re-prepares a kept statement whose tables changed, so the columns are
    // described after it.
    int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(m_db, rc);
    const int columns = sqlite3_column_count(st.get());
    DataPacket packet;
    std::vector<bool> declared;
    for (int c = 0; c < columns; ++c) {
        FieldDef f;
        f.name = paramKey(sqlite3_column_name(st.get(), c));
        const char* decl = sqlite3_column_decltype(st.get(), c);
        declared.push_back(decl != nullptr);
        if (decl) {
            f.type = typeFromDeclared(decl);
            if (f.type == FieldType::String)
                f.size = declaredSize(decl);
        }
        packet.fields.push_back(f);
    }
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st.get())) {
        Row row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c)
            row.push_back(rawValue(st.get(), c));
        packet.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        fail(m_db, rc);
    checkpointAfterCommit();
    for (std::size_t c = 0; c < packet.fields.size(); ++c) {
        FieldDef& f = packet.fields[c];
        if (!declared[c])
            f.type = typeFromValues(packet.rows, c);
        for (Row& row : packet.rows)
            row[c] = typed(f, row[c]);
    }
    return packet;
}

// The current row of a stepped statement.
class SqliteRowText final : public RowText {
public:
    explicit SqliteRowText(sqlite3_stmt* st) : m_st(st) {}
    bool isNull(int column) const override
    {
        return sqlite3_column_type(m_st, column) == SQLITE_NULL;
    }
    // The view points into SQLite's own buffer and is valid only until the statement is stepped or
    // reset, so a callback that keeps the text must copy it.
    std::string_view text(int column) const override
    {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_st, column));
        return {t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(m_st, column))};
    }

private:
    sqlite3_stmt* m_st;
};

void SqliteConnection::scan(const std::string& sql, const Params& params,
                            const std::function<void(const RowText&)>& row)
{
    const auto st = m_statements->acquire(sql, params);
    bindAll(m_db, st.get(), params);
    const SqliteRowText current(st.get());
    int rc = 0;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW)
        row(current);
    if (rc != SQLITE_DONE)
        fail(m_db, rc);
    checkpointAfterCommit();
}

long long SqliteConnection::execute(const std::string& sql, const Params& params)
{
    const auto st = m_statements->acquire(sql, params);
    bindAll(m_db, st.get(), params);
    int rc = 0;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail(m_db, rc);
    const long long changed = sqlite3_changes(m_db);
    checkpointAfterCommit();
    return changed;
}

void SqliteConnection::executeScript(const std::string& script)
{
    const char* next = script.c_str();
    while (next && *next) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int prepared = sqlite3_prepare_v2(m_db, next, -1, &raw, &tail);
        if (prepared != SQLITE_OK)
            fail(m_db, prepared);
        StatementPtr st(raw);
        next = tail;
        if (!st)
            continue; // blanks or comments
        int rc = 0;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            fail(m_db, rc);
    }
    checkpointAfterCommit();
}

} // namespace

void startSqlite()
{
    // The global statistics of SQLite's allocator take a mutex shared by every connection on
    // each allocation, a fifth of the server's time under many readers; nothing here reads
    // them (no sqlite3_memory_used, no soft heap limit). They can only be turned off before
    // SQLite initialises, hence once, before the first open. Should something else in the
    // process have opened SQLite first, the call is refused and SQLite runs as before.
    static const int rc = [] {
        const int r = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_initialize();
        return r;
    }();
    (void)rc;
}

std::unique_ptr<EngineConnection> openSqlite(const ParsedUrl& url, bool readOnly, bool create)
{
    if (!create && url.sqlitePath != ":memory:" && !std::filesystem::exists(url.sqlitePath))
        throw DbError(ErrorKind::Missing, "The database file " + url.sqlitePath
                                              + " does not exist");
    startSqlite();
    sqlite3* db = nullptr;
    // A connection serves one thread at a time (a pool lease, the host's look-ups), so
    // SQLite's own per-call mutex is only cost.
    const int flags = SQLITE_OPEN_NOMUTEX
                      | (readOnly ? SQLITE_OPEN_READONLY
                         : create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                  : SQLITE_OPEN_READWRITE);
    const int rc = sqlite3_open_v2(url.sqlitePath.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite hands back a handle even when the open fails, for its message.
        const DbError e(sqliteErrorKind(rc), db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw e;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    auto c = std::make_unique<SqliteConnection>(db, readOnly);
    // The work tables of a call live and die with it: memory, not a temporary file.
    c->executeScript("PRAGMA foreign_keys = ON; PRAGMA temp_store = MEMORY;"
                     " PRAGMA journal_size_limit = " + std::to_string(kLogLimitBytes));
    if (!readOnly) {
        c->executeScript("PRAGMA journal_mode = WAL");
        c->boundLog();
    }
    return c;
}

} // namespace hostfw::db::Internal
