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

const char* const keyJoin = "C.CDFILIAL = A.CDFILIAL AND C.CDPERIENTR = A.CDPERIENTR"
                            " AND C.DTENTREGA = A.DTENTREGA";

// One script, so one round trip to a database server. HISTANT only for the copy.
void prepareWorkTables(hostfw::db::Connection& db, bool copy)
{
    const hostfw::db::Dialect& sql = db.dialect();
    std::string script;
    if (copy)
        script = sql.createWorkTable("HISTANT", "CDFILIAL VARCHAR(4) NOT NULL,"
                                                " CDPERIENTR VARCHAR(2) NOT NULL,"
                                                " DTENTREGA DATE NOT NULL,"
                                                " IDORIGEM CHAR(1) NOT NULL, DTORIGEM DATE NULL,"
                                                " CDFILIORIG VARCHAR(4) NULL,"
                                                " PRIMARY KEY (CDFILIAL, CDPERIENTR, DTENTREGA)")
                 + ";\n";
    script += sql.createWorkTable("HISTDIF", "CDFILIAL VARCHAR(4) NOT NULL,"
                                             " CDPERIENTR VARCHAR(2) NOT NULL,"
                                             " DTENTREGA DATE NOT NULL,"
                                             " IDORIGEMANT CHAR(1) NULL, DTORIGEMANT DATE NULL,"
                                             " IDORIGEMNOV CHAR(1) NULL, DTORIGEMNOV DATE NULL,"
                                             " CDFILIORIGANT VARCHAR(4) NULL,"
                                             " CDFILIORIGNOV VARCHAR(4) NULL,"
                                             " PRIMARY KEY (CDFILIAL, CDPERIENTR, DTENTREGA)");
    // SQLite keeps a temporary table's rows past the transaction: a pooled session may have
    // recorded a call before.
    script += copy ? ";\nDELETE FROM HISTANT;\nDELETE FROM HISTDIF" : ";\nDELETE FROM HISTDIF";
    db.executeScript(script);
}

} // namespace

ChangeRecorder::ChangeRecorder(CallContext& ctx, ChangeScope scope)
    : m_ctx(ctx), m_scope(std::move(scope))
{
    holdBranches(m_ctx.db, m_scope.branchCodes(m_ctx.db));
    // A method that tells often changes nothing: its work table waits for a day to record.
    if (m_scope.toldByMethod)
        return;
    prepareWorkTables(m_ctx.db, true);
    Params params;
    const std::string where = m_scope.condition(m_ctx.db.dialect(), "C.", params);
    m_ctx.db.execute("INSERT INTO HISTANT (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM, DTORIGEM,"
                     " CDFILIORIG) SELECT C.CDFILIAL, C.CDPERIENTR, C.DTENTREGA, C.IDORIGEM,"
                     " C.DTORIGEM, C.CDFILIORIG FROM CALECOMP C WHERE " + where,
                     params);
}

void ChangeRecorder::replacing(const std::string& replaced, const Params& replacedParams,
                               const std::string& written, const Params& writtenParams)
{
    if (!m_scope.toldByMethod)
        return;
    m_told = true;
    if (replaced.empty() && written.empty())
        return;
    hostfw::db::Connection& db = m_ctx.db;
    if (!m_mayHoldDays)
        prepareWorkTables(db, false);
    // Through HISTDIF's key rather than one FULL JOIN of the two sides: SQLite joins a
    // subquery only by scanning it, once for every row of the other side. The rows replaced
    // go in first as removed; a written row then is a day added, or the new side of a day
    // there before.
    const long long before =
        replaced.empty()
            ? 0
            : db.execute("INSERT INTO HISTDIF (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEMANT,"
                         " DTORIGEMANT, CDFILIORIGANT) SELECT A.CDFILIAL, A.CDPERIENTR,"
                         " A.DTENTREGA, A.IDORIGEM, A.DTORIGEM, A.CDFILIORIG FROM ("
                             + replaced + ") A",
                         replacedParams);
    const std::string insertWritten =
        "INSERT INTO HISTDIF (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEMNOV, DTORIGEMNOV,"
        " CDFILIORIGNOV) SELECT N.CDFILIAL, N.CDPERIENTR, N.DTENTREGA, N.IDORIGEM, N.DTORIGEM,"
        " N.CDFILIORIG FROM (" + written + ") N";
    // WHERE before ON CONFLICT: SQLite would read the ON as a join's.
    const char* const overBefore = " WHERE 1 = 1 ON CONFLICT (CDFILIAL, CDPERIENTR, DTENTREGA)"
                                   " DO UPDATE SET IDORIGEMNOV = excluded.IDORIGEMNOV,"
                                   " DTORIGEMNOV = excluded.DTORIGEMNOV,"
                                   " CDFILIORIGNOV = excluded.CDFILIORIGNOV";
    const long long after =
        written.empty()
            ? 0
            : db.execute(before == 0 ? insertWritten : insertWritten + overBefore, writtenParams);
    if (before > 0 && after > 0)
        db.execute("DELETE FROM HISTDIF WHERE IDORIGEMNOV = IDORIGEMANT AND NOT ("
                   + db.dialect().isDistinct("DTORIGEMNOV", "DTORIGEMANT") + ") AND NOT ("
                   + db.dialect().isDistinct("CDFILIORIGNOV", "CDFILIORIGANT") + ")");
    m_mayHoldDays = true;
}

void ChangeRecorder::replacing(const std::vector<DayOrigin>& replaced,
                               const std::vector<DayOrigin>& written)
{
    // The days the method found unchanged are on neither side: often nothing is left.
    Params before;
    Params after;
    replacing(replaced.empty() ? std::string()
                               : "SELECT * FROM " + dayOriginTable(m_ctx.db, replaced,
                                                                   "P_HSANT", before),
              before,
              written.empty() ? std::string()
                              : "SELECT * FROM " + dayOriginTable(m_ctx.db, written,
                                                                  "P_HSNOV", after),
              after);
}

void ChangeRecorder::compare()
{
    if (m_scope.toldByMethod)
        return;
    hostfw::db::Connection& db = m_ctx.db;
    db.execute("DELETE FROM HISTDIF");
    // The scope's condition on C as well (it holds for every key of HISTANT): without
    // statistics of the work table, PostgreSQL would otherwise scan all of CALECOMP to join it.
    Params scoped;
    const std::string within = m_scope.condition(db.dialect(), "C.", scoped);
    long long days = db.execute(
        "INSERT INTO HISTDIF (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEMANT, DTORIGEMANT,"
        " CDFILIORIGANT, IDORIGEMNOV, DTORIGEMNOV, CDFILIORIGNOV)"
        " SELECT A.CDFILIAL, A.CDPERIENTR, A.DTENTREGA, A.IDORIGEM, A.DTORIGEM, A.CDFILIORIG,"
        " C.IDORIGEM, C.DTORIGEM, C.CDFILIORIG FROM HISTANT A LEFT JOIN CALECOMP C ON "
            + std::string(keyJoin) + " AND " + within
            + " WHERE C.IDORIGEM IS NULL OR C.IDORIGEM <> A.IDORIGEM OR "
            + db.dialect().isDistinct("C.DTORIGEM", "A.DTORIGEM") + " OR "
            + db.dialect().isDistinct("C.CDFILIORIG", "A.CDFILIORIG"),
        scoped);
    Params params;
    const std::string where = m_scope.condition(db.dialect(), "C.", params);
    days += db.execute(
        "INSERT INTO HISTDIF (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEMNOV, DTORIGEMNOV,"
        " CDFILIORIGNOV) SELECT C.CDFILIAL, C.CDPERIENTR, C.DTENTREGA, C.IDORIGEM, C.DTORIGEM,"
        " C.CDFILIORIG FROM CALECOMP C WHERE " + where
            + " AND NOT EXISTS (SELECT 1 FROM HISTANT A WHERE " + keyJoin + ")",
        params);
    m_mayHoldDays = days > 0;
}

long long ChangeRecorder::record(const std::string& method, const nlohmann::json& args)
{
    // A method that said it would tell and did not would leave its changes out of the batch.
    if (m_scope.toldByMethod && !m_told)
        throw std::logic_error(method + " did not say what it changes");
    hostfw::db::Connection& db = m_ctx.db;
    Params header;
    header.set("P_CDOPERADOR", m_ctx.operatorCode)
        .set("P_DTHRALTER", hostfw::utcSecondText())
        .set("P_NMMETODO", method)
        .set("P_DSARGUMENTOS",
             args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    hostfw::db::Param& undone = header.add("P_NRLOTEDESF", hostfw::FieldType::Integer);
    if (m_scope.undoes)
        undone.setAsInteger(*m_scope.undoes);
    const auto inserted = db.select(
        "INSERT INTO CALEHIST (CDOPERADOR, DTHRALTER, NMMETODO, DSARGUMENTOS, NRLOTEDESF)"
        " VALUES (:P_CDOPERADOR, :P_DTHRALTER, :P_NMMETODO, :P_DSARGUMENTOS,"
        " CAST(:P_NRLOTEDESF AS integer)) RETURNING NRLOTE",
        header);
    const long long batch = inserted.rows.at(0).at(0).toInteger();
    const Params number = Params().set("P_NRLOTE", batch);
    // Nothing went to HISTDIF: no day and no counts to write.
    if (m_mayHoldDays) {
        db.execute("INSERT INTO CALEHISTDIA (NRLOTE, CDFILIAL, CDPERIENTR, DTENTREGA,"
                   " IDORIGEMANT, DTORIGEMANT, CDFILIORIGANT, IDORIGEMNOV, DTORIGEMNOV,"
                   " CDFILIORIGNOV) SELECT CAST(:P_NRLOTE AS integer), CDFILIAL, CDPERIENTR,"
                   " DTENTREGA, IDORIGEMANT, DTORIGEMANT, CDFILIORIGANT, IDORIGEMNOV,"
                   " DTORIGEMNOV, CDFILIORIGNOV FROM HISTDIF",
                   number);
        db.execute("INSERT INTO CALEHISTSERIE (NRLOTE, CDFILIAL, CDPERIENTR, QTINCL, QTEXCL)"
                   " SELECT CAST(:P_NRLOTE AS integer), CDFILIAL, CDPERIENTR,"
                   " SUM(CASE WHEN IDORIGEMANT IS NULL THEN 1 ELSE 0 END),"
                   " SUM(CASE WHEN IDORIGEMNOV IS NULL THEN 1 ELSE 0 END)"
                   " FROM HISTDIF GROUP BY CDFILIAL, CDPERIENTR",
                   number);
    }
    // A call that changed nothing still shows in the history of the series it named.
    if (!m_scope.series.empty()) {
        Params named = number;
        const std::string rows = m_scope.seriesRows(db.dialect(), named);
        db.execute("INSERT INTO CALEHISTSERIE (NRLOTE, CDFILIAL, CDPERIENTR)"
                   " SELECT DISTINCT CAST(:P_NRLOTE AS integer), S.CDFILIAL, S.CDPERIENTR FROM "
                       + rows + " S WHERE NOT EXISTS (SELECT 1 FROM CALEHISTSERIE H"
                       " WHERE H.NRLOTE = CAST(:P_NRLOTE AS integer) AND H.CDFILIAL = S.CDFILIAL"
                       " AND H.CDPERIENTR = S.CDPERIENTR)",
                   named);
    }
    return batch;
}

} // namespace cmpserver::Internal
