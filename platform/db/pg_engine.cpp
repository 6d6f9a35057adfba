#include "platform/db/binding.h"
#include "platform/db/db_error.h"
#include "platform/db/engine.h"
#include "platform/db/sql_tokens.h"
#include "platform/db/url.h"

#include <libpq-fe.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <unordered_map>
#include <utility>

namespace hostfw::db::Internal {

namespace {

// Type numbers of pg_type.
enum : Oid {
    kBool = 16, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
    kFloat4 = 700, kFloat8 = 701, kBpChar = 1042, kVarChar = 1043, kDate = 1082,
    kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700, kChar = 18
};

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

// The kind from the SQLSTATE; a result without one on a broken link is a lost connection.
ErrorKind kindOf(PGconn* conn, const PGresult* result)
{
    const ErrorKind kind =
        pgErrorKind(result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr);
    if (kind == ErrorKind::Other && PQstatus(conn) != CONNECTION_OK)
        return ErrorKind::ConnectionLost;
    return kind;
}

// The results of a pipeline whose queries went out (sent), up to its sync. Each query's
// results end with a null; the sync's result ends the pipeline. A broken link gives nulls
// only.
std::vector<ResultPtr> pipelineResults(PGconn* conn, bool sent)
{
    std::vector<ResultPtr> results;
    for (int nulls = 0; sent && nulls < 2;) {
        PGresult* r = PQgetResult(conn);
        if (!r) {
            ++nulls;
            continue;
        }
        nulls = 0;
        if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            break;
        }
        results.emplace_back(r);
    }
    return results;
}

ResultPtr check(PGconn* conn, PGresult* raw)
{
    ResultPtr result(raw);
    if (!result)
        throw DbError(kindOf(conn, nullptr), trimmed(PQerrorMessage(conn)));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw DbError(kindOf(conn, result.get()),
                      trimmed(PQresultErrorMessage(result.get())));
    return result;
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
    case kVarChar: f.size = mod > 4 ? mod - 4 : 0; break;
    case kText:
    case kName:
    case kChar:
    default: break;
    }
    return f;
}

void ignoreNotice(void*, const char*) {}

// The statement with its :NAME tokens replaced by $1, $2, ... and the names in number order
// (a name used twice keeps one number).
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


class PgDialect final : public Dialect {
public:
    std::string dayBefore(const std::string& dateExpr) const override
    {
        return "(" + dateExpr + ") - 1";
    }
    std::string isDistinct(const std::string& a, const std::string& b) const override
    {
        return a + " IS DISTINCT FROM " + b;
    }
    std::string createWorkTable(const std::string& name,
                                const std::string& columns) const override
    {
        return "CREATE TEMP TABLE IF NOT EXISTS " + name + " (" + columns
               + ") ON COMMIT DELETE ROWS";
    }
    std::string tableExists() const override
    {
        return "SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema()"
               " AND upper(table_name) = :P_TABLE";
    }
    std::string lockForMigration(const std::string& table) const override
    {
        // An advisory lock, not a table lock: the version table may not exist yet.
        return "SELECT pg_advisory_xact_lock(hashtext('" + table + "'))";
    }
    // The planner's row guesses for fresh temp tables make it JIT-compile small statements,
    // which costs more than the statements themselves.
    std::string bulkChangeSettings() const override { return "SET LOCAL jit = off"; }
    std::string statementTimeout(int ms) const override
    {
        return "SET statement_timeout = " + std::to_string(ms);
    }
    // A temp table is never analyzed by autovacuum.
    std::string analyzeWorkTable(const std::string& name) const override
    {
        return "ANALYZE " + name;
    }
    std::string jsonRows(
        const std::string& param,
        const std::vector<std::pair<std::string, std::string>>& columns) const override
    {
        std::string sql = "(SELECT ";
        for (std::size_t i = 0; i < columns.size(); ++i)
            sql += (i ? ", CAST(E.V->>" : "CAST(E.V->>") + std::to_string(i) + " AS "
                   + columns[i].second + ") AS " + columns[i].first;
        // jsonb: parsed once, where each ->> of a json element parses its text again.
        return sql + " FROM jsonb_array_elements(CAST(:" + param + " AS jsonb)) AS E(V))";
    }
};

// A libpq connection. :NAME parameters become $n and travel as text of unstated type, so the
// server infers each from its context (a date beside a date column, a text beside 'T'). Each
// SQL text is prepared once per connection as a named statement; a new connection starts with
// none, so after a lost link the pool's new connection prepares them again.
class PgConnection final : public EngineConnection {
public:
    explicit PgConnection(PGconn* conn) : m_conn(conn) {}
    ~PgConnection() override { PQfinish(m_conn); }
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    const Dialect& dialect() const override
    {
        static const PgDialect d;
        return d;
    }
    DataPacket select(const std::string& sql, const Params& params) override;
    long long execute(const std::string& sql, const Params& params) override
    {
        ResultPtr r = run(sql, params);
        const std::string affected = PQcmdTuples(r.get());
        return affected.empty() ? 0 : std::stoll(affected);
    }
    void executeScript(const std::string& script) override
    {
        settleCommit();
        sendPendingBegin();
        sendLater();
        check(m_conn, PQexec(m_conn, script.c_str()));
    }
    void executeLater(const std::string& sql, const Params& params) override
    {
        // Kept only inside a change: a read's BEGIN has its own pipeline.
        if (m_readPending || m_inRead || PQtransactionStatus(m_conn) != PQTRANS_INTRANS) {
            execute(sql, params);
            return;
        }
        prepareOrCheck(sql, params);
        m_later.push_back({sql, params});
    }
    void scan(const std::string& sql, const Params& params,
              const std::function<void(const RowText&)>& row) override;
    void begin() override { executeScript("BEGIN"); }
    // Sent with the transaction's first statement, in one round trip.
    void beginRead() override
    {
        m_readPending = true;
        m_inRead = true;
    }
    void commit() override
    {
        const bool read = std::exchange(m_inRead, false);
        if (std::exchange(m_readPending, false))
            return;
        if (read)
            sendReadCommit();
        else if (!m_later.empty())
            runPipeline(nullptr, nullptr, "COMMIT");
        else
            executeScript("COMMIT");
    }
    void rollback() override
    {
        m_later.clear();
        m_inRead = false;
        if (!std::exchange(m_readPending, false))
            executeScript("ROLLBACK");
    }
    bool recover() override;
    bool alive() override;

private:
    struct Prepared {
        std::string name; // of the server's prepared statement
        std::vector<std::string> params; // :NAME of $1, $2, ...
    };
    // The server's texts are a fixed set; past this, a text runs unprepared.
    static constexpr std::size_t kMaxPrepared = 128;

    ResultPtr run(const std::string& sql, const Params& params, bool mayRetry = true);
    // The statements kept by executeLater, then `sql` (when given) or the plain `text`, in one
    // pipeline: the last one's result. A failure throws the first error.
    ResultPtr runPipeline(const std::string* sql, const Params* params, const char* text);
    void sendLater()
    {
        if (!m_later.empty())
            runPipeline(nullptr, nullptr, nullptr);
    }
    // Prepares the text, or checks its binding when it runs unprepared.
    void prepareOrCheck(const std::string& sql, const Params& params);
    // The read transaction's BEGIN and its first statement in one pipeline.
    ResultPtr runAfterBegin(const std::string& sql, const Params& params);
    void sendPendingBegin();
    // A read transaction's COMMIT only ends its snapshot: it is sent, and its answer read at
    // the connection's next use (settleCommit), so the call that read does not wait a round
    // trip for it.
    void sendReadCommit();
    void settleCommit();
    const Prepared* prepared(const std::string& sql, const Params& params);
    ResultPtr runPrepared(const Prepared& p, const Params& params);

    static constexpr const char* kBeginRead = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";

    PGconn* m_conn;
    bool m_readPending = false; // beginRead() not sent yet
    bool m_inRead = false;      // in a read transaction
    bool m_commitPending = false; // a read's COMMIT sent, its answer not read yet
    std::unordered_map<std::string, Prepared> m_prepared;
    int m_lastId = 0;
    struct Later {
        std::string sql;
        Params params;
    };
    std::vector<Later> m_later; // executeLater's, not sent yet
};

// The values of $1, $2, ... as text; null pointers for Null.
struct Values {
    Values(const std::vector<std::string>& names, const Params& params)
        : storage(names.size()), pointers(names.size(), nullptr)
    {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const Param& p = params.paramByName(names[i]);
            if (p.value().isEmpty())
                continue;
            storage[i] = valueText(p);
            pointers[i] = storage[i].c_str();
        }
    }
    int count() const { return static_cast<int>(pointers.size()); }
    std::vector<std::string> storage;
    std::vector<const char*> pointers;
};

const PgConnection::Prepared* PgConnection::prepared(const std::string& sql, const Params& params)
{
    const auto found = m_prepared.find(sql);
    if (found != m_prepared.end()) {
        checkBinding(found->second.params, params);
        return &found->second;
    }
    if (m_prepared.size() >= kMaxPrepared)
        return nullptr;
    Prepared p;
    const std::string text = pgPositional(sql, p.params);
    checkBinding(p.params, params);
    p.name = "hostfw_" + std::to_string(++m_lastId);
    check(m_conn, PQprepare(m_conn, p.name.c_str(), text.c_str(),
                            static_cast<int>(p.params.size()), nullptr));
    return &m_prepared.emplace(sql, std::move(p)).first->second;
}

ResultPtr PgConnection::runPrepared(const Prepared& p, const Params& params)
{
    const Values v(p.params, params);
    return ResultPtr(PQexecPrepared(m_conn, p.name.c_str(), v.count(), v.pointers.data(),
                                    nullptr, nullptr, 0));
}

void PgConnection::sendReadCommit()
{
    const bool sent = PQenterPipelineMode(m_conn)
                      && PQsendQueryParams(m_conn, "COMMIT", 0, nullptr, nullptr, nullptr,
                                           nullptr, 0)
                      && PQpipelineSync(m_conn);
    m_commitPending = true;
    if (!sent)
        settleCommit(); // says what failed
}

void PgConnection::settleCommit()
{
    if (!std::exchange(m_commitPending, false))
        return;
    bool committed = false;
    for (int nulls = 0; nulls < 2;) {
        PGresult* r = PQgetResult(m_conn);
        if (!r) {
            ++nulls;
            continue;
        }
        nulls = 0;
        const ExecStatusType status = PQresultStatus(r);
        PQclear(r);
        if (status == PGRES_PIPELINE_SYNC)
            break;
        committed = committed || status == PGRES_COMMAND_OK;
    }
    if (!PQexitPipelineMode(m_conn) || !committed)
        throw DbError(ErrorKind::ConnectionLost, trimmed(PQerrorMessage(m_conn)));
}

void PgConnection::sendPendingBegin()
{
    if (std::exchange(m_readPending, false))
        check(m_conn, PQexec(m_conn, kBeginRead));
}

ResultPtr PgConnection::runAfterBegin(const std::string& sql, const Params& params)
{
    m_readPending = false;
    // Preparing a new text is a round trip of its own, outside the pipeline; harmless
    // before the transaction begins.
    const Prepared* p = prepared(sql, params);
    std::vector<std::string> names;
    std::string text;
    if (!p) {
        text = pgPositional(sql, names);
        checkBinding(names, params);
    }
    const Values v(p ? p->params : names, params);
    if (!PQenterPipelineMode(m_conn))
        throw DbError(kindOf(m_conn, nullptr), trimmed(PQerrorMessage(m_conn)));
    const bool sent =
        PQsendQueryParams(m_conn, kBeginRead, 0, nullptr, nullptr, nullptr, nullptr, 0)
        && (p ? PQsendQueryPrepared(m_conn, p->name.c_str(), v.count(), v.pointers.data(),
                                    nullptr, nullptr, 0)
              : PQsendQueryParams(m_conn, text.c_str(), v.count(), nullptr, v.pointers.data(),
                                  nullptr, nullptr, 0))
        && PQpipelineSync(m_conn);
    std::vector<ResultPtr> results = pipelineResults(m_conn, sent);
    if (!PQexitPipelineMode(m_conn) || !sent || results.size() != 2) {
        // The session is in no known state: the caller drops it.
        throw DbError(ErrorKind::ConnectionLost, trimmed(PQerrorMessage(m_conn)));
    }
    check(m_conn, results[0].release());
    return check(m_conn, results[1].release());
}

void PgConnection::prepareOrCheck(const std::string& sql, const Params& params)
{
    if (prepared(sql, params))
        return;
    std::vector<std::string> names;
    pgPositional(sql, names);
    checkBinding(names, params);
}

ResultPtr PgConnection::runPipeline(const std::string* sql, const Params* params,
                                    const char* text)
{
    std::vector<Later> later = std::exchange(m_later, {});
    // Preparing is a round trip of its own, outside the pipeline: each text once a session.
    struct Sent {
        const Prepared* p;
        std::string text;
        std::vector<std::string> names;
        const Params* params;
    };
    std::vector<Sent> sent;
    const auto add = [&](const std::string& statement, const Params& bound) {
        Sent s{prepared(statement, bound), {}, {}, &bound};
        if (!s.p)
            s.text = pgPositional(statement, s.names);
        sent.push_back(std::move(s));
    };
    for (const Later& l : later)
        add(l.sql, l.params);
    if (sql)
        add(*sql, *params);
    if (!PQenterPipelineMode(m_conn))
        throw DbError(kindOf(m_conn, nullptr), trimmed(PQerrorMessage(m_conn)));
    bool ok = true;
    for (const Sent& s : sent) {
        const Values v(s.p ? s.p->params : s.names, *s.params);
        ok = ok
            && (s.p ? PQsendQueryPrepared(m_conn, s.p->name.c_str(), v.count(), v.pointers.data(),
                                          nullptr, nullptr, 0)
                    : PQsendQueryParams(m_conn, s.text.c_str(), v.count(), nullptr,
                                        v.pointers.data(), nullptr, nullptr, 0));
    }
    if (text)
        ok = ok && PQsendQueryParams(m_conn, text, 0, nullptr, nullptr, nullptr, nullptr, 0);
    ok = ok && PQpipelineSync(m_conn);
    const std::size_t expected = sent.size() + (text ? 1 : 0);
    std::vector<ResultPtr> results = pipelineResults(m_conn, ok);
    if (!PQexitPipelineMode(m_conn) || !ok || results.size() != expected)
        // The session is in no known state: the caller drops it.
        throw DbError(ErrorKind::ConnectionLost, trimmed(PQerrorMessage(m_conn)));
    // The first failure is the one to tell; those after it were only skipped.
    for (std::size_t i = 0; i + 1 < results.size(); ++i)
        check(m_conn, results[i].release());
    return check(m_conn, results.back().release());
}

ResultPtr PgConnection::run(const std::string& sql, const Params& params, bool mayRetry)
{
    settleCommit();
    if (m_readPending)
        return runAfterBegin(sql, params);
    if (!m_later.empty())
        return runPipeline(&sql, &params, nullptr);
    const Prepared* p = prepared(sql, params);
    if (!p) {
        std::vector<std::string> names;
        const std::string text = pgPositional(sql, names);
        checkBinding(names, params);
        const Values v(names, params);
        return check(m_conn, PQexecParams(m_conn, text.c_str(), v.count(), nullptr,
                                          v.pointers.data(), nullptr, nullptr, 0));
    }
    ResultPtr r = runPrepared(*p, params);
    // A table changed under a prepared SELECT * ("cached plan must not change result type"):
    // outside a transaction the text is prepared afresh and run once more.
    const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    if (mayRetry && state && std::string(state) == "0A000"
        && PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
        const std::string name = p->name;
        m_prepared.erase(sql);
        check(m_conn, PQexec(m_conn, ("DEALLOCATE " + name).c_str()));
        return run(sql, params, false);
    }
    return check(m_conn, r.release());
}

DataPacket PgConnection::select(const std::string& sql, const Params& params)
{
    ResultPtr r = run(sql, params);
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

// One row of a text-format result.
class PgRowText final : public RowText {
public:
    explicit PgRowText(const PGresult* r) : m_r(r) {}
    void at(int row) { m_row = row; }
    bool isNull(int column) const override { return PQgetisnull(m_r, m_row, column) != 0; }
    std::string_view text(int column) const override
    {
        return {PQgetvalue(m_r, m_row, column),
                static_cast<std::size_t>(PQgetlength(m_r, m_row, column))};
    }

private:
    const PGresult* m_r;
    int m_row = 0;
};

void PgConnection::scan(const std::string& sql, const Params& params,
                        const std::function<void(const RowText&)>& row)
{
    ResultPtr r = run(sql, params);
    PgRowText current(r.get());
    const int rows = PQntuples(r.get());
    for (int i = 0; i < rows; ++i) {
        current.at(i);
        row(current);
    }
}

bool PgConnection::recover()
{
    m_later.clear();
    m_readPending = false;
    m_inRead = false;
    if (PQstatus(m_conn) != CONNECTION_OK)
        return false;
    // Read at the next use, as it is when all went well.
    if (m_commitPending)
        return true;
    const PGTransactionStatusType ts = PQtransactionStatus(m_conn);
    if (ts == PQTRANS_UNKNOWN || ts == PQTRANS_ACTIVE)
        return false;
    if (ts != PQTRANS_IDLE) {
        ResultPtr r(PQexec(m_conn, "ROLLBACK"));
        return r && PQresultStatus(r.get()) == PGRES_COMMAND_OK;
    }
    return true;
}

bool PgConnection::alive()
{
    if (PQstatus(m_conn) != CONNECTION_OK)
        return false;
    // The last read's COMMIT answer is the one thing the socket may hold by right.
    if (m_commitPending) {
        try {
            settleCommit();
        } catch (const std::exception&) {
            return false;
        }
    }
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        return false;
    // The server sends an idle session nothing: whatever waits there (the FATAL of a
    // shutdown or of a terminated session) or the end of the stream means it has gone.
    const int fd = PQsocket(m_conn);
    if (fd < 0)
        return false;
    char byte = 0;
    if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0)
        return false;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

} // namespace

std::unique_ptr<EngineConnection> openPostgres(const ParsedUrl& url, bool readOnly)
{
    // A host that is gone or does not answer fails the open within this, instead of holding
    // its caller (a worker, a sign-in) for as long as TCP keeps trying. A connect_timeout in
    // the URL wins: its values are read after these.
    const char* const keys[] = {"connect_timeout", "dbname", nullptr};
    const char* const values[] = {"10", url.connectString.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (!conn)
        throw DbError(ErrorKind::Other, "Out of memory opening a PostgreSQL connection");
    auto c = std::make_unique<PgConnection>(conn);
    if (PQstatus(conn) != CONNECTION_OK)
        throw DbError(ErrorKind::ConnectionLost, trimmed(PQerrorMessage(conn)));
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    // Dates are read back as "YYYY-MM-DD" whatever the server's default style.
    c->executeScript("SET DateStyle TO ISO, YMD");
    if (readOnly)
        c->executeScript("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
    else
        // A writer waits for another's row lock as long as a SQLite writer waits for the
        // file, then fails as busy instead of holding its caller without end; a timeout set
        // for the database or the role stays.
        c->executeScript("SELECT set_config('lock_timeout', '5s', false)"
                         " WHERE current_setting('lock_timeout') = '0'");
    return c;
}

} // namespace hostfw::db::Internal
