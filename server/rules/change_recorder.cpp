#include "server/rules/change_recorder.h"

#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "server/rules/branch_lock.h"
#include "server/rules/calendar_store.h"

#include <chrono>
#include <ctime>
#include <stdexcept>

namespace cmpserver::Internal {

using hostfw::db::Params;

namespace {

// Both statements of compare() use this text, so each must alias CALECOMP as C and HISTANT as A.
const char* const keyJoin = "C.CDFILIAL = A.CDFILIAL AND C.CDPERIENTR = A.CDPERIENTR"
                            " AND C.DTENTREGA = A.DTENTREGA";

const char* const histDifColumns = "CDFILIAL VARCHAR(4) NOT NULL, CDPERIENTR VARCHAR(2) NOT NULL,"
                                   " DTENTREGA DATE NOT NULL,"
                                   " IDORIGEMANT CHAR(1) NULL, DTORIGEMANT DATE NULL,"
                                   " IDORIGEMNOV CHAR(1) NULL, DTORIGEMNOV DATE NULL,"
                                   " CDFILIORIGANT VARCHAR(4) NULL,"
                                   " CDFILIORIGNOV VARCHAR(4) NULL,"
                                   " PRIMARY KEY (CDFILIAL, CDPERIENTR, DTENTREGA)";

// One script, so one round trip to a database server. SQLite keeps a temporary table's rows
// past the transaction: a pooled session may have recorded a call before.
void prepareWorkTable(hostfw::db::Connection& db, const char* name, const char* columns)
{
    db.executeScript(db.dialect().createWorkTable(name, columns) + ";\nDELETE FROM " + name);
}

// The days of a batch from the copy and the scope's rows now: changed or gone, then added.
// `into` is the INSERT's head (HISTDIF or CALEHISTDIA), `number` what goes before the key
// (nothing, or the batch number); the rows written.
long long compareInto(hostfw::db::Connection& db, const ChangeScope& scope,
                      const std::string& into, const std::string& number, const Params& bound,
                      bool copied)
{
    // The scope's condition on C as well (it holds for every key of HISTANT): without
    // statistics of the work table, PostgreSQL would otherwise scan all of CALECOMP to join it.
    // An empty copy (an export onto empty windows) has nothing changed or gone, and every row
    // of the scope is one added.
    long long days = 0;
    Params scoped = bound;
    const std::string within = scope.condition(db.dialect(), "C.", scoped);
    if (copied)
        days = db.execute(
        into + " (" + (number.empty() ? "" : "NRLOTE, ")
            + "CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEMANT, DTORIGEMANT,"
              " CDFILIORIGANT, IDORIGEMNOV, DTORIGEMNOV, CDFILIORIGNOV) SELECT "
            + number
            + "A.CDFILIAL, A.CDPERIENTR, A.DTENTREGA, A.IDORIGEM, A.DTORIGEM, A.CDFILIORIG,"
              " C.IDORIGEM, C.DTORIGEM, C.CDFILIORIG FROM HISTANT A LEFT JOIN CALECOMP C ON "
            + std::string(keyJoin) + " AND " + within
            + " WHERE C.IDORIGEM IS NULL OR C.IDORIGEM <> A.IDORIGEM OR "
            + db.dialect().isDistinct("C.DTORIGEM", "A.DTORIGEM") + " OR "
            + db.dialect().isDistinct("C.CDFILIORIG", "A.CDFILIORIG"),
        scoped);
    Params params = bound;
    const std::string where = scope.condition(db.dialect(), "C.", params);
    days += db.execute(
        into + " (" + (number.empty() ? "" : "NRLOTE, ")
            + "CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEMNOV, DTORIGEMNOV, CDFILIORIGNOV) SELECT "
            + number
            + "C.CDFILIAL, C.CDPERIENTR, C.DTENTREGA, C.IDORIGEM, C.DTORIGEM, C.CDFILIORIG"
              " FROM CALECOMP C WHERE " + where
            + (copied ? std::string(" AND NOT EXISTS (SELECT 1 FROM HISTANT A WHERE ") + keyJoin
                            + ")"
                      : std::string())
            + " ORDER BY C.CDFILIAL, C.CDPERIENTR, C.DTENTREGA",
        params);
    return days;
}

const char* const headerValues =
    "INSERT INTO CALEHIST (CDOPERADOR, DTHRALTER, NMMETODO, DSARGUMENTOS, NRLOTEDESF)"
    " VALUES (:P_CDOPERADOR, :P_DTHRALTER, :P_NMMETODO, :P_DSARGUMENTOS,"
    " CAST(:P_NRLOTEDESF AS integer)) RETURNING NRLOTE";

long long insertHeader(hostfw::db::Connection& db, const Params& header)
{
    return db.select(headerValues, header).rows.at(0).at(0).toInteger();
}

void appendSide(nlohmann::json& row, const std::optional<std::string>& origin,
                const std::optional<hostfw::Date>& ruleDay, const std::string& originBranch)
{
    row.push_back(origin ? nlohmann::json(*origin) : nlohmann::json());
    row.push_back(ruleDay ? nlohmann::json(ruleDay->iso()) : nlohmann::json());
    row.push_back(originBranch.empty() ? nlohmann::json() : nlohmann::json(originBranch));
}

} // namespace

ChangeRecorder::ChangeRecorder(CallContext& ctx, ChangeScope scope)
    : m_ctx(ctx), m_scope(std::move(scope))
{
    // A method that tells locks its branches before it reads them, and its work waits in
    // memory: nothing to do before it runs.
    if (m_scope.toldByMethod)
        return;
    holdBranches(m_ctx.db, m_scope.branchCodes(m_ctx.db));
    prepareWorkTable(m_ctx.db, "HISTANT",
                     "CDFILIAL VARCHAR(4) NOT NULL, CDPERIENTR VARCHAR(2) NOT NULL,"
                     " DTENTREGA DATE NOT NULL, IDORIGEM CHAR(1) NOT NULL, DTORIGEM DATE NULL,"
                     " CDFILIORIG VARCHAR(4) NULL,"
                     " PRIMARY KEY (CDFILIAL, CDPERIENTR, DTENTREGA)");
    Params params;
    const std::string where = m_scope.condition(m_ctx.db.dialect(), "C.", params);
    m_copied = m_ctx.db.execute(
        "INSERT INTO HISTANT (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM, DTORIGEM, CDFILIORIG)"
        " SELECT C.CDFILIAL, C.CDPERIENTR, C.DTENTREGA, C.IDORIGEM, C.DTORIGEM, C.CDFILIORIG"
        " FROM CALECOMP C WHERE " + where,
        params);
}

void ChangeRecorder::replacing(const std::vector<DayOrigin>& replaced,
                               const std::vector<DayOrigin>& written)
{
    if (!m_scope.toldByMethod)
        return;
    m_told = true;
    // A key keeps the row it had when first told of; the days the method found unchanged
    // are on neither side, and a day written as it was is no change.
    for (const DayOrigin& d : replaced) {
        ToldDay& day = m_toldDays[{d.branch, d.periodicity, d.date}];
        if (!day.before)
            day.before = Side{d.origin, d.ruleDay, d.originBranch};
    }
    for (const DayOrigin& d : written)
        m_toldDays[{d.branch, d.periodicity, d.date}].after =
            Side{d.origin, d.ruleDay, d.originBranch};
    std::erase_if(m_toldDays,
                  [](const auto& day) { return day.second.before == day.second.after; });
}

void ChangeRecorder::compare()
{
    if (m_scope.toldByMethod)
        return;
    hostfw::db::Connection& db = m_ctx.db;
    prepareWorkTable(db, "HISTDIF", histDifColumns);
    m_mayHoldDays = compareInto(db, m_scope, "INSERT INTO HISTDIF", "", {}, m_copied > 0) > 0;
    m_compared = true;
}

Params ChangeRecorder::header(const std::string& method, const nlohmann::json& args) const
{
    // A method that said it would tell and did not would leave its changes out of the batch.
    if (m_scope.toldByMethod && !m_told)
        throw std::logic_error(method + " did not say what it changes");
    Params header;
    header.set("P_CDOPERADOR", m_ctx.operatorCode)
        .set("P_DTHRALTER", hostfw::utcSecondText())
        .set("P_NMMETODO", method)
        .set("P_DSARGUMENTOS",
             args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    hostfw::db::Param& undone = header.add("P_NRLOTEDESF", hostfw::FieldType::Integer);
    if (m_scope.undoes)
        undone.setAsInteger(*m_scope.undoes);
    return header;
}

long long ChangeRecorder::record(const std::string& method, const nlohmann::json& args)
{
    const Params h = header(method, args);
    return m_scope.toldByMethod ? recordTold(h) : recordCopied(h);
}

void ChangeRecorder::recordUnnumbered(const std::string& method, const nlohmann::json& args)
{
    const Params h = header(method, args);
    if (m_scope.toldByMethod)
        recordTold(h, false);
    else
        recordCopied(h);
}

long long ChangeRecorder::recordTold(const Params& header, bool numbered)
{
    hostfw::db::Connection& db = m_ctx.db;
    // The days, and each series with its counts; a series the scope names and nothing
    // changed in still shows in the batch.
    nlohmann::json days = nlohmann::json::array();
    std::map<ChangeScope::Series, std::pair<long long, long long>> counts;
    for (const ChangeScope::Series& s : m_scope.series)
        counts.try_emplace(s);
    for (const auto& [key, day] : m_toldDays) {
        const auto& [branch, peri, date] = key;
        nlohmann::json row = {branch, peri, date.iso()};
        const auto side = [&](const std::optional<Side>& s) {
            appendSide(row, s ? std::optional<std::string>(s->origin) : std::nullopt,
                       s ? s->ruleDay : std::nullopt, s ? s->originBranch : std::string());
        };
        side(day.before);
        side(day.after);
        days.push_back(std::move(row));
        auto& [added, removed] = counts[{branch, peri}];
        added += day.before ? 0 : 1;
        removed += day.after ? 0 : 1;
    }
    nlohmann::json series = nlohmann::json::array();
    for (const auto& [s, n] : counts)
        series.push_back({s.first, s.second, n.first, n.second});

    const std::string daysText = days.dump();
    const std::string seriesText = series.dump();
    const hostfw::db::Dialect& sql = db.dialect();
    const std::string dayRows =
        sql.jsonRows("P_HSDIAS", {{"CDFILIAL", "varchar(4)"}, {"CDPERIENTR", "varchar(2)"},
                                  {"DTENTREGA", "date"}, {"IDORIGEMANT", "char(1)"},
                                  {"DTORIGEMANT", "date"}, {"CDFILIORIGANT", "varchar(4)"},
                                  {"IDORIGEMNOV", "char(1)"}, {"DTORIGEMNOV", "date"},
                                  {"CDFILIORIGNOV", "varchar(4)"}})
        + " J";
    const std::string seriesRows =
        sql.jsonRows("P_HSSERIES", {{"CDFILIAL", "varchar(4)"}, {"CDPERIENTR", "varchar(2)"},
                                    {"QTINCL", "integer"}, {"QTEXCL", "integer"}})
        + " S";
    const char* const intoDays =
        "INSERT INTO CALEHISTDIA (NRLOTE, CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEMANT,"
        " DTORIGEMANT, CDFILIORIGANT, IDORIGEMNOV, DTORIGEMNOV, CDFILIORIGNOV) SELECT ";
    const char* const daysColumns =
        ", J.CDFILIAL, J.CDPERIENTR, J.DTENTREGA, J.IDORIGEMANT, J.DTORIGEMANT,"
        " J.CDFILIORIGANT, J.IDORIGEMNOV, J.DTORIGEMNOV, J.CDFILIORIGNOV FROM ";
    const char* const intoSeries =
        "INSERT INTO CALEHISTSERIE (NRLOTE, CDFILIAL, CDPERIENTR, QTINCL, QTEXCL) SELECT ";
    const char* const seriesColumns = ", S.CDFILIAL, S.CDPERIENTR, S.QTINCL, S.QTEXCL FROM ";
    // PostgreSQL writes the batch in one statement, one round trip; SQLite, which has no
    // INSERT inside WITH, in three, each in process.
    if (db.engine() == hostfw::db::Engine::PostgreSQL) {
        const std::string batch = std::string("WITH H AS (") + headerValues + "), D AS ("
                                + intoDays + "H.NRLOTE" + daysColumns + "H CROSS JOIN "
                                + dayRows + "), S AS (" + intoSeries + "H.NRLOTE"
                                + seriesColumns + "H CROSS JOIN " + seriesRows
                                + ") SELECT NRLOTE FROM H";
        Params params = header;
        params.set("P_HSDIAS", daysText).set("P_HSSERIES", seriesText);
        if (!numbered) {
            db.executeLater(batch, params);
            return 0;
        }
        return db.select(batch, params).rows.at(0).at(0).toInteger();
    }
    const long long batch = insertHeader(db, header);
    Params number;
    number.set("P_NRLOTE", batch);
    if (!days.empty())
        db.execute(intoDays + std::string("CAST(:P_NRLOTE AS integer)") + daysColumns + dayRows,
                   Params(number).set("P_HSDIAS", daysText));
    if (!series.empty())
        db.execute(intoSeries + std::string("CAST(:P_NRLOTE AS integer)") + seriesColumns
                       + seriesRows,
                   Params(number).set("P_HSSERIES", seriesText));
    return batch;
}

long long ChangeRecorder::recordCopied(const Params& header)
{
    hostfw::db::Connection& db = m_ctx.db;
    const long long batch = insertHeader(db, header);
    const Params number = Params().set("P_NRLOTE", batch);
    const char* const seriesHead =
        "INSERT INTO CALEHISTSERIE (NRLOTE, CDFILIAL, CDPERIENTR, QTINCL, QTEXCL)"
        " SELECT CAST(:P_NRLOTE AS integer), CDFILIAL, CDPERIENTR,"
        " SUM(CASE WHEN IDORIGEMANT IS NULL THEN 1 ELSE 0 END),"
        " SUM(CASE WHEN IDORIGEMNOV IS NULL THEN 1 ELSE 0 END)";
    if (m_compared) {
        // Nothing went to HISTDIF: no day and no counts to write.
        if (m_mayHoldDays) {
            db.execute("INSERT INTO CALEHISTDIA (NRLOTE, CDFILIAL, CDPERIENTR, DTENTREGA,"
                       " IDORIGEMANT, DTORIGEMANT, CDFILIORIGANT, IDORIGEMNOV, DTORIGEMNOV,"
                       " CDFILIORIGNOV) SELECT CAST(:P_NRLOTE AS integer), CDFILIAL, CDPERIENTR,"
                       " DTENTREGA, IDORIGEMANT, DTORIGEMANT, CDFILIORIGANT, IDORIGEMNOV,"
                       " DTORIGEMNOV, CDFILIORIGNOV FROM HISTDIF",
                       number);
            db.execute(seriesHead + std::string(" FROM HISTDIF GROUP BY CDFILIAL, CDPERIENTR"),
                       number);
        }
    } else if (compareInto(db, m_scope, "INSERT INTO CALEHISTDIA",
                           "CAST(:P_NRLOTE AS integer), ", number, m_copied > 0)
               > 0) {
        // The counts from the batch's days just written, in their key's order.
        db.execute(seriesHead
                       + std::string(" FROM CALEHISTDIA WHERE NRLOTE = CAST(:P_NRLOTE AS integer)"
                                     " GROUP BY CDFILIAL, CDPERIENTR"),
                   number);
    }
    recordNamedSeries(batch);
    return batch;
}

void ChangeRecorder::recordNamedSeries(long long batch)
{
    // A call that changed nothing still shows in the history of the series it named.
    if (m_scope.series.empty())
        return;
    hostfw::db::Connection& db = m_ctx.db;
    Params named = Params().set("P_NRLOTE", batch);
    const std::string rows = m_scope.seriesRows(db.dialect(), named);
    db.execute("INSERT INTO CALEHISTSERIE (NRLOTE, CDFILIAL, CDPERIENTR)"
               " SELECT DISTINCT CAST(:P_NRLOTE AS integer), S.CDFILIAL, S.CDPERIENTR FROM "
                   + rows + " S WHERE NOT EXISTS (SELECT 1 FROM CALEHISTSERIE H"
                   " WHERE H.NRLOTE = CAST(:P_NRLOTE AS integer) AND H.CDFILIAL = S.CDFILIAL"
                   " AND H.CDPERIENTR = S.CDPERIENTR)",
               named);
}

} // namespace cmpserver::Internal
