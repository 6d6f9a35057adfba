/*
 * Runs SQL on a SOCI SQLite session through SQLite's C API. Queries and data changes borrow a
 * prepared statement from the cache, bind parameters by name and step it to the end. A query then
 * types its raw values in a second pass, because a column without a declared type can be typed
 * only once its rows are in. Scripts bypass the cache and take no parameters.
 */
#include "platform/db/sqlite_statement.h"

#include "platform/core/errors.h"
#include "platform/db/binding.h"
#include "platform/db/sql_tokens.h"
#include "platform/db/sqlite_statement_cache.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>

namespace hostfw::db::Internal {

namespace {

using sqlite_api::sqlite3;
using sqlite_api::sqlite3_stmt;

const int kBusyTimeoutMs = 5000;

sqlite3* handle(soci::session& session)
{
    // The cast below is unchecked, so the backend name is tested first; on another engine's
    // backend the cast would be undefined behaviour.
    if (session.get_backend_name() != "sqlite3")
        throw Error("db", "The session is not a SQLite session");
    return static_cast<soci::sqlite3_session_backend*>(session.get_backend())->conn_;
}

struct Finalizer {
    void operator()(sqlite3_stmt* st) const { sqlite_api::sqlite3_finalize(st); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, Finalizer>;

[[noreturn]] void fail(sqlite3* db)
{
    throw Error("db", sqlite_api::sqlite3_errmsg(db));
}

void bindValue(sqlite3* db, sqlite3_stmt* st, int index, const Param& p)
{
    const Variant& v = p.value();
    int rc = SQLITE_OK;
    switch (v.type()) {
    case Variant::Type::Null:
    case Variant::Type::Unassigned: rc = sqlite_api::sqlite3_bind_null(st, index); break;
    case Variant::Type::Integer: rc = sqlite_api::sqlite3_bind_int64(st, index, v.toInteger()); break;
    case Variant::Type::Float: rc = sqlite_api::sqlite3_bind_double(st, index, v.toFloat()); break;
    case Variant::Type::Boolean: rc = sqlite_api::sqlite3_bind_int(st, index, v.toBool()); break;
    default: {
        // Dates are stored as "YYYY-MM-DD" text, so they are bound in that form.
        const std::string text = valueText(p);
        // The value -1 is SQLite's SQLITE_TRANSIENT, which makes it copy the text during the call.
        // Without the copy the statement would point into a string destroyed at the end of this
        // block, before the first step.
        const auto transient = reinterpret_cast<sqlite_api::sqlite3_destructor_type>(
            static_cast<std::intptr_t>(-1));
        rc = sqlite_api::sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()),
                                           transient);
    }
    }
    if (rc != SQLITE_OK)
        fail(db);
}

void bindAll(sqlite3* db, sqlite3_stmt* st, const Params& params)
{
    const int count = sqlite_api::sqlite3_bind_parameter_count(st);
    // Parameter indexes start at 1, and a name used twice in the statement has one index, so it is
    // bound once. A plain ? has no name, and @x or $x starts with another sign; all are refused.
    for (int i = 1; i <= count; ++i) {
        const char* name = sqlite_api::sqlite3_bind_parameter_name(st, i);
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
    // These are substring searches, so order matters: DATETIME also contains "date" and would
    // become a Date field if that test came first.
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
    // Values 1 and 2.5 give Float, and typed() later turns the 1 into 1.0. One text value makes
    // the column String, and so does a column of nulls or a result without rows.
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
    switch (sqlite_api::sqlite3_column_type(st, col)) {
    case SQLITE_NULL: return Variant::null();
    case SQLITE_INTEGER:
        return Variant(static_cast<long long>(sqlite_api::sqlite3_column_int64(st, col)));
    case SQLITE_FLOAT: return Variant(sqlite_api::sqlite3_column_double(st, col));
    default: {
        // The text is fetched before its size because fetching may convert the value to UTF-8, and
        // the size must count the converted bytes. An empty blob gives a null pointer and size 0,
        // hence an empty string.
        const auto* text =
            reinterpret_cast<const char*>(sqlite_api::sqlite3_column_text(st, col));
        const int size = sqlite_api::sqlite3_column_bytes(st, col);
        return Variant(std::string(text ? text : "", static_cast<std::size_t>(size)));
    }
    }
}

Variant typed(const FieldDef& field, const Variant& raw)
{
    if (raw.isNull())
        return raw;
    // SQLite types each value rather than the column, so an integer can sit under another declared
    // type: 5 in a NUMERIC column becomes 5.0, and 1 in a BOOLEAN column becomes true.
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

} // namespace

DataPacket sqliteSelect(SqliteStatementCache& cache, const std::string& sql,
                        const Params& params)
{
    sqlite3* db = cache.db();
    const auto st = cache.acquire(sql, params);
    bindAll(db, st.get(), params);
    const int columns = sqlite_api::sqlite3_column_count(st.get());
    DataPacket packet;
    std::vector<bool> declared;
    for (int c = 0; c < columns; ++c) {
        FieldDef f;
        f.name = paramKey(sqlite_api::sqlite3_column_name(st.get(), c));
        const char* decl = sqlite_api::sqlite3_column_decltype(st.get(), c);
        declared.push_back(decl != nullptr);
        if (decl) {
            f.type = typeFromDeclared(decl);
            if (f.type == FieldType::String)
                f.size = declaredSize(decl);
        }
        packet.fields.push_back(f);
    }
    int rc = 0;
    while ((rc = sqlite_api::sqlite3_step(st.get())) == SQLITE_ROW) {
        Row row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c)
            row.push_back(rawValue(st.get(), c));
        packet.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        fail(db);
    for (std::size_t c = 0; c < packet.fields.size(); ++c) {
        FieldDef& f = packet.fields[c];
        // Must follow the reading loop, since the type is drawn from the raw values, and precede
        // the conversion below, which depends on it.
        if (!declared[c])
            f.type = typeFromValues(packet.rows, c);
        for (Row& row : packet.rows)
            row[c] = typed(f, row[c]);
    }
    return packet;
}

long long sqliteExecute(SqliteStatementCache& cache, const std::string& sql,
                        const Params& params)
{
    sqlite3* db = cache.db();
    const auto st = cache.acquire(sql, params);
    bindAll(db, st.get(), params);
    int rc = 0;
    // Rows produced here, for example by a RETURNING clause, are dropped, but the statement is
    // still stepped until it is done.
    while ((rc = sqlite_api::sqlite3_step(st.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail(db);
    return sqlite_api::sqlite3_changes(db);
}

void sqliteScript(soci::session& session, const std::string& script)
{
    sqlite3* db = handle(session);
    const char* next = script.c_str();
    // SQLite sets tail just past the statement it compiled, and next moves there before the blank
    // check so that the loop advances. Each statement is prepared after the earlier ones ran, so
    // it may use tables they created. A failure leaves earlier work in place unless the caller
    // rolls back a transaction.
    while (next && *next) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        if (sqlite_api::sqlite3_prepare_v2(db, next, -1, &raw, &tail) != SQLITE_OK)
            fail(db);
        StatementPtr st(raw);
        next = tail;
        if (!st)
            continue; // blanks or comments
        int rc = 0;
        while ((rc = sqlite_api::sqlite3_step(st.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            fail(db);
    }
}

void sqliteConfigure(soci::session& session, bool readOnly)
{
    sqlite3* db = handle(session);
    sqlite_api::sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // This setting belongs to the connection and has no effect inside an open transaction, so
    // configure before starting one.
    sqliteScript(session, "PRAGMA foreign_keys = ON");
    if (!readOnly)
        sqliteScript(session, "PRAGMA journal_mode = WAL");
}

sqlite3* sqliteHandle(soci::session& session)
{
    return handle(session);
}

bool sqliteInTransaction(soci::session& session)
{
    // BEGIN turns autocommit off until COMMIT or ROLLBACK, so transactions opened by plain SQL
    // count too.
    return sqlite_api::sqlite3_get_autocommit(handle(session)) == 0;
}

} // namespace hostfw::db::Internal
