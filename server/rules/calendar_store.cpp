#include "server/rules/calendar_store.h"

#include "platform/db/connection.h"

namespace cmpserver::Internal {

using hostfw::db::Params;

namespace {

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

bool isDeliveryDay(hostfw::db::Connection& db, const std::string& branch,
                   const std::string& periodicity, hostfw::Date day)
{
    const auto p = db.select("SELECT 1 FROM CALECOMP WHERE CDFILIAL = :P_CDFILIAL"
                             " AND CDPERIENTR = :P_CDPERIENTR AND DTENTREGA = :P_DATA",
                             Params()
                                 .set("P_CDFILIAL", branch)
                                 .set("P_CDPERIENTR", periodicity)
                                 .set("P_DATA", day));
    return !p.rows.empty();
}

bool isPurchaseHoliday(hostfw::db::Connection& db, const std::string& branch, hostfw::Date day)
{
    const auto p = db.select(
        "SELECT 1 FROM FERICOMP WHERE CDFILIAL = :P_CDFILIAL AND DTFERICOMP = :P_DATA",
        Params().set("P_CDFILIAL", branch).set("P_DATA", day));
    return !p.rows.empty();
}

void insertDay(hostfw::db::Connection& db, const std::string& branch,
               const std::string& periodicity, hostfw::Date day, const char* origin,
               std::optional<hostfw::Date> ruleDay)
{
    Params params;
    params.set("P_CDFILIAL", branch).set("P_CDPERIENTR", periodicity).set("P_DATA", day);
    params.set("P_IDORIGEM", origin);
    params.add("P_DTORIGEM", hostfw::FieldType::Date);
    if (ruleDay)
        params.paramByName("P_DTORIGEM").setAsDate(*ruleDay);
    db.execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM, DTORIGEM)"
               " VALUES (:P_CDFILIAL, :P_CDPERIENTR, :P_DATA, :P_IDORIGEM, :P_DTORIGEM)",
               params);
}

long long deleteDays(hostfw::db::Connection& db, const std::string& branch,
                     const std::string& periodicity, hostfw::Date first, hostfw::Date last)
{
    return db.execute("DELETE FROM CALECOMP WHERE CDFILIAL = :P_CDFILIAL"
                      " AND CDPERIENTR = :P_CDPERIENTR"
                      " AND DTENTREGA >= :P_DTINI AND DTENTREGA <= :P_DTFIM",
                      Params()
                          .set("P_CDFILIAL", branch)
                          .set("P_CDPERIENTR", periodicity)
                          .set("P_DTINI", first)
                          .set("P_DTFIM", last));
}

std::string dayBefore(const hostfw::db::Connection& db, const std::string& dateExpr)
{
    // SQLite keeps dates as text, so its day arithmetic goes through date().
    if (db.engine() == hostfw::db::Engine::SQLite)
        return "date(" + dateExpr + ", '-1 day')";
    return "(" + dateExpr + ") - 1";
}

void recomputeNextDelivery(hostfw::db::Connection& db, const std::string& seriesCondition,
                           const hostfw::db::Params& params)
{
    const bool sqlite = db.engine() == hostfw::db::Engine::SQLite;
    const std::string previousDay = dayBefore(
        db, "LEAD(DTENTREGA) OVER (PARTITION BY CDFILIAL, CDPERIENTR ORDER BY DTENTREGA)");
    const std::string differs = sqlite ? " IS NOT " : " IS DISTINCT FROM ";
    db.execute("UPDATE CALECOMP SET DTANTPROXENT = S.ANT FROM"
               " (SELECT CDFILIAL, CDPERIENTR, DTENTREGA, "
                   + previousDay + " AS ANT FROM CALECOMP WHERE " + seriesCondition
                   + ") S"
                     " WHERE CALECOMP.CDFILIAL = S.CDFILIAL"
                     " AND CALECOMP.CDPERIENTR = S.CDPERIENTR"
                     " AND CALECOMP.DTENTREGA = S.DTENTREGA"
                     " AND CALECOMP.DTANTPROXENT"
                   + differs + "S.ANT",
               params);
}

void recomputeNextDelivery(hostfw::db::Connection& db, const std::string& branch,
                           const std::string& periodicity)
{
    recomputeNextDelivery(db, "CDFILIAL = :P_CDFILIAL AND CDPERIENTR = :P_CDPERIENTR",
                          Params().set("P_CDFILIAL", branch).set("P_CDPERIENTR", periodicity));
}

void recomputeNextDeliveryAt(hostfw::db::Connection& db, const std::string& keysSelect,
                             const hostfw::db::Params& params)
{
    db.execute("UPDATE CALECOMP SET DTANTPROXENT = (SELECT "
                   + dayBefore(db, "MIN(N.DTENTREGA)")
                   + " FROM CALECOMP N WHERE N.CDFILIAL = CALECOMP.CDFILIAL"
                     " AND N.CDPERIENTR = CALECOMP.CDPERIENTR"
                     " AND N.DTENTREGA > CALECOMP.DTENTREGA)"
                     " WHERE (CDFILIAL, CDPERIENTR, DTENTREGA) IN ("
                   + keysSelect + ")",
               params);
}

bool isDuplicateKey(const hostfw::Error& e)
{
    const std::string& m = e.message();
    return contains(m, "UNIQUE constraint") || contains(m, "PRIMARY KEY constraint")
        || contains(m, "duplicate key") || contains(m, "23505");
}

bool isBusy(const hostfw::Error& e)
{
    const std::string& m = e.message();
    return contains(m, "database is locked") || contains(m, "database is busy")
        || contains(m, "could not serialize") || contains(m, "deadlock detected")
        || contains(m, "40001") || contains(m, "40P01");
}

} // namespace cmpserver::Internal
