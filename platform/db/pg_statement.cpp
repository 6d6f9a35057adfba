/*
 * Runs SQL with named parameters directly on the libpq connection inside a SOCI session. Queries
 * and changes share one path: the binding is checked, names become numbers, values go out as text,
 * and the raw result is either turned into an exception or returned as an owned pointer. A select
 * builds its column definitions first, because they decide how each cell's text is converted. That
 * conversion relies on the date style set by pgConfigure, so it must run before dates are read.
 */
#include "platform/db/pg_statement.h"

#include "platform/core/errors.h"
#include "platform/db/binding.h"
#include "platform/db/sql_tokens.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <memory>

namespace hostfw::db::Internal {

namespace {

// Type numbers of pg_type.
enum : Oid {
    kBool = 16, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
    kFloat4 = 700, kFloat8 = 701, kBpChar = 1042, kVarChar = 1043, kDate = 1082,
    kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700, kChar = 18
};

// The cast below is unchecked, so the backend name has to be tested first. The session keeps
// ownership of the returned connection.
PGconn* handle(soci::session& session)
{
    if (session.get_backend_name() != "postgresql")
        throw Error("db", "The session is not a PostgreSQL session");
    return static_cast<soci::postgresql_session_backend*>(session.get_backend())->conn_;
}

struct Clear {
    void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, Clear>;

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Takes ownership of the raw result before testing it, so it is freed on the throwing paths too. A
// null result carries no message, hence the connection's text.
ResultPtr check(PGconn* conn, PGresult* raw)
{
    ResultPtr result(raw);
    if (!result)
        throw Error("db", trimmed(PQerrorMessage(conn)));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw Error("db", trimmed(PQresultErrorMessage(result.get())));
    return result;
}

ResultPtr run(PGconn* conn, const std::string& sql, const Params& params)
{
    checkBinding(sql, params);
    std::vector<std::string> names;
    const std::string text = pgPositional(sql, names);
    // Sized once and never grown: the pointers below refer into these strings, and moving a short
    // string would invalidate its c_str().
    std::vector<std::string> storage(names.size());
    std::vector<const char*> values(names.size(), nullptr);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Param& p = params.paramByName(names[i]);
        // The pointer stays null, which libpq sends as SQL NULL.
        if (p.value().isEmpty())
            continue;
        storage[i] = valueText(p);
        values[i] = storage[i].c_str();
    }
    return check(conn, PQexecParams(conn, text.c_str(), static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0));
}

FieldDef fieldOf(const PGresult* r, int col)
{
    FieldDef f;
    f.name = paramKey(PQfname(r, col));
    const int mod = PQfmod(r, col);
    switch (PQftype(r, col)) {
    case kBool: f.type = FieldType::Boolean; break;
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: f.type = FieldType::Integer; break;
    case kFloat4:
    case kFloat8:
    case kNumeric: f.type = FieldType::Float; break;
    case kDate: f.type = FieldType::Date; break;
    case kTimestamp:
    case kTimestampTz: f.type = FieldType::DateTime; break;
    case kBpChar:
    // The modifier is the declared length plus 4: varchar(20) reports 24 and gives 20. Without a
    // declared length it is -1, giving 0.
    case kVarChar: f.size = mod > 4 ? mod - 4 : 0; break;
    case kText:
    case kName:
    case kChar:
    default: break;
    }
    return f;
}

// Replaces libpq's default processor, which prints notices to stderr.
void ignoreNotice(void*, const char*) {}

} // namespace

// Copies the text between tokens and numbers each name by its position in names, so "A = :X OR B =
// :Y OR C = :X" yields $1, $2, $1 with names X, Y. Pass names empty, since existing entries would
// shift the numbering.
std::string pgPositional(const std::string& sql, std::vector<std::string>& names)
{
    std::string out;
    std::size_t at = 0;
    for (const ParamToken& t : findParamTokens(sql)) {
        out.append(sql, at, t.pos - at);
        std::size_t number = 0;
        while (number < names.size() && paramKey(names[number]) != paramKey(t.name))
            ++number;
        if (number == names.size())
            names.push_back(t.name);
        out += "$" + std::to_string(number + 1);
        at = t.pos + t.length;
    }
    out.append(sql, at, std::string::npos);
    return out;
}

DataPacket pgSelect(soci::session& session, const std::string& sql, const Params& params)
{
    ResultPtr r = run(handle(session), sql, params);
    DataPacket packet;
    const int columns = PQnfields(r.get());
    for (int c = 0; c < columns; ++c)
        packet.fields.push_back(fieldOf(r.get(), c));
    const int rows = PQntuples(r.get());
    packet.rows.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        Row row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            // PQgetvalue returns an empty string for NULL, so only this test tells the two apart.
            if (PQgetisnull(r.get(), i, c))
                row.push_back(Variant::null());
            else
                row.push_back(valueFromText(packet.fields[static_cast<std::size_t>(c)],
                                            PQgetvalue(r.get(), i, c)));
        }
        packet.rows.push_back(std::move(row));
    }
    return packet;
}

long long pgExecute(soci::session& session, const std::string& sql, const Params& params)
{
    ResultPtr r = run(handle(session), sql, params);
    const std::string affected = PQcmdTuples(r.get());
    // Commands such as CREATE TABLE report no count, and std::stoll would throw on the empty text.
    return affected.empty() ? 0 : std::stoll(affected);
}

void pgScript(soci::session& session, const std::string& script)
{
    PGconn* conn = handle(session);
    // PQexec accepts several statements separated by semicolons, which PQexecParams refuses.
    check(conn, PQexec(conn, script.c_str()));
}

void pgConfigure(soci::session& session, bool readOnly)
{
    PGconn* conn = handle(session);
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    // Dates are read back as "YYYY-MM-DD" whatever the server's default style.
    pgScript(session, "SET DateStyle TO ISO, YMD");
    if (readOnly)
        pgScript(session, "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
}

bool pgReset(soci::session& session)
{
    PGconn* conn = handle(session);
    if (PQstatus(conn) != CONNECTION_OK)
        return false;
    const PGTransactionStatusType ts = PQtransactionStatus(conn);
    // A command still in progress leaves no way to send a ROLLBACK.
    if (ts == PQTRANS_UNKNOWN || ts == PQTRANS_ACTIVE)
        return false;
    if (ts != PQTRANS_IDLE) {
        // Not passed through check, so a failed rollback returns false instead of throwing.
        ResultPtr r(PQexec(conn, "ROLLBACK"));
        return r && PQresultStatus(r.get()) == PGRES_COMMAND_OK;
    }
    return true;
}

} // namespace hostfw::db::Internal
