/*
 * Holds the SQL on CALECOMP and FERICOMP behind the calendar's checks and changes. Days to insert
 * travel as one JSON text in a single parameter, which the dialect opens as a table, so one
 * statement serves one day or thousands. Inserting or deleting does not adjust DTANTPROXENT on the
 * neighbouring rows, so a recompute has to follow once a batch of changes is done. The functions
 * work on the connection they are given and open no transaction themselves.
 */
#include "server/rules/calendar_store.h"

#include "platform/db/connection.h"
#include "platform/db/dialect.h"

#include <ctime>
#include <cstdio>

namespace cmpserver::Internal {

using hostfw::db::Params;

ChangeStamp changeStampNow(const std::string& operatorCode)
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // Takes the server's local time; localtime_r fills the caller's own struct, so threads do not
    // share a buffer.
    localtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0: 124 and 2 mean March 2024.
    const hostfw::Date day(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    // The time of day in milliseconds, to the whole second: 10:30:05 gives (630 * 60 + 5) * 1000 =
    // 37805000.
    const int ms = ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000;
    return {operatorCode, hostfw::DateTime(day, ms)};
}

// A statement using this has to name both :P_CDOPERULTALT and :P_DTULTALT.
void bindStamp(Params& params, const ChangeStamp& stamp)
{
    params.set("P_CDOPERULTALT", stamp.operatorCode);
    params.add("P_DTULTALT", hostfw::FieldType::DateTime).setAsDateTime(stamp.at);
}

std::set<hostfw::Date> purchaseHolidays(hostfw::db::Connection& db, const std::string& branch,
                                        hostfw::Date from, hostfw::Date to)
{
    // The set gives the caller sorted days without repeats. Both ends of the range count, and a
    // range whose start is after its end finds nothing.
    std::set<hostfw::Date> days;
    for (const auto& r : db.select("SELECT DTFERICOMP FROM FERICOMP WHERE CDFILIAL = :P_CDFILIAL"
                                   " AND DTFERICOMP BETWEEN :P_DTINI AND :P_DTFIM",
                                   Params()
                                       .set("P_CDFILIAL", branch)
                                       .set("P_DTINI", from)
                                       .set("P_DTFIM", to))
                             .rows)
        days.insert(r.at(0).toDate());
    return days;
}

bool isDeliveryDay(hostfw::db::Connection& db, const std::string& branch,
                   const std::string& periodicity, hostfw::Date day)
{
    // Only the presence of a row matters, so a constant is selected.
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

namespace {

// JSON arrays of codes and dates written by hand: a calculation sends a hundred rows, an
// export thousands, and a JSON library's document costs more than the statement.
void appendText(std::string& json, const std::string& text)
{
    json += '"';
    // Goes byte by byte and lets bytes from 0x80 up through unchanged, which keeps UTF-8 text
    // whole. A quote or backslash gets a backslash before it.
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            // Without the cast, a platform with signed char would see UTF-8 bytes as negative,
            // take them for control characters and escape them.
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += c;
        }
    }
    json += '"';
}

void appendDate(std::string& json, const std::optional<hostfw::Date>& d)
{
    // A missing date is a bare null, not a quoted text.
    if (d)
        json += '"' + d->iso() + '"';
    else
        json += "null";
}

} // namespace

void insertDay(hostfw::db::Connection& db, const std::string& branch,
               const std::string& periodicity, hostfw::Date day, const char* origin,
               const ChangeStamp& stamp, std::optional<hostfw::Date> ruleDay,
               const std::string& originBranch)
{
    // The next delivery is passed as nullopt, so the new row has no DTANTPROXENT until a recompute
    // runs.
    insertDays(db, {NewDay{branch, periodicity, day, std::nullopt, ruleDay}}, origin, stamp,
               originBranch);
}

namespace {

// Opens the next row of a JSON array of day rows with the day's key.
void appendKey(std::string& rows, const std::string& branch, const std::string& periodicity,
               const hostfw::Date& date)
{
    // Relies on the caller having started the text with "[": a length of 1 means no row yet, so no
    // comma. The row is left open for the caller to add its own values and the closing bracket.
    rows += rows.size() > 1 ? ",[" : "[";
    appendText(rows, branch);
    rows += ',';
    appendText(rows, periodicity);
    rows += ',';
    appendDate(rows, date);
}

// What insertDays binds: the rows as one JSON array, the table of them, and the values every
// row gets alike.
std::string dayRows(const std::vector<NewDay>& days)
{
    // The values follow the column order of dayTable. One day without next or rule day gives
    // [["0001","02","2024-03-05",null,null]].
    std::string rows = "[";
    for (const NewDay& d : days) {
        appendKey(rows, d.branch, d.periodicity, d.date);
        rows += ',';
        appendDate(rows, d.next);
        rows += ',';
        appendDate(rows, d.ruleDay);
        rows += ']';
    }
    return rows + ']';
}

std::string dayTable(const hostfw::db::Connection& db)
{
    // P_DIAS is the parameter dayParams binds, and J is the alias insertDays selects from; the
    // three change together.
    return db.dialect().jsonRows("P_DIAS", {{"CDFILIAL", "varchar(4)"},
                                            {"CDPERIENTR", "varchar(2)"},
                                            {"DTENTREGA", "date"},
                                            {"DTANTPROXENT", "date"},
                                            {"DTORIGEM", "date"}})
        + " J";
}

Params dayParams(const std::vector<NewDay>& days, const char* origin, const ChangeStamp& stamp,
                 const std::string& originBranch)
{
    Params params;
    params.set("P_IDORIGEM", origin).set("P_DIAS", dayRows(days));
    // Declared with its type first, and given a value only for a non-empty branch, so an empty one
    // is not bound as an empty text. dayOriginTable writes null for the same case.
    params.add("P_CDFILIORIG", hostfw::FieldType::String);
    if (!originBranch.empty())
        params.paramByName("P_CDFILIORIG").setAsString(originBranch);
    bindStamp(params, stamp);
    return params;
}

} // namespace

// Unlike dayRows, each row carries its own origin and origin branch. Binds the rows into the
// caller's params under the chosen name and returns the matching table, aliased J, to be placed in
// a statement run with those same params.
std::string dayOriginTable(const hostfw::db::Connection& db, const std::vector<DayOrigin>& days,
                           const std::string& param, Params& params)
{
    std::string rows = "[";
    for (const DayOrigin& d : days) {
        appendKey(rows, d.branch, d.periodicity, d.date);
        rows += ',';
        appendText(rows, d.origin);
        rows += ',';
        appendDate(rows, d.ruleDay);
        rows += ',';
        if (d.originBranch.empty())
            rows += "null";
        else
            appendText(rows, d.originBranch);
        rows += ']';
    }
    params.set(param, rows + ']');
    return db.dialect().jsonRows(param, {{"CDFILIAL", "varchar(4)"},
                                         {"CDPERIENTR", "varchar(2)"},
                                         {"DTENTREGA", "date"},
                                         {"IDORIGEM", "char(1)"},
                                         {"DTORIGEM", "date"},
                                         {"CDFILIORIG", "varchar(4)"}})
        + " J";
}

long long insertDays(hostfw::db::Connection& db, const std::vector<NewDay>& days,
                     const char* origin, const ChangeStamp& stamp,
                     const std::string& originBranch)
{
    // No days means no statement at all.
    if (days.empty())
        return 0;
    // One statement, so a day already present under a unique key fails the whole batch.
    // DeltaApplier::add turns that error into its refusal.
    return db.execute(
        "INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT, IDORIGEM,"
        " DTORIGEM, CDFILIORIG, CDOPERULTALT, DTULTALT)"
        " SELECT J.CDFILIAL, J.CDPERIENTR, J.DTENTREGA, J.DTANTPROXENT, :P_IDORIGEM,"
        " J.DTORIGEM, :P_CDFILIORIG, :P_CDOPERULTALT, :P_DTULTALT FROM "
            + dayTable(db),
        dayParams(days, origin, stamp, originBranch));
}

// Both ends are included: the same date twice removes one day, and first after last removes none.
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
    return db.dialect().dayBefore(dateExpr);
}

void recomputeNextDelivery(hostfw::db::Connection& db, const std::string& seriesCondition,
                           const hostfw::db::Params& params)
{
    // With deliveries on 5, 12 and 19 March, the 5th gets 11 March, the 12th gets 18 March and the
    // 19th, having no later day, gets null. LEAD sees only the rows seriesCondition lets through,
    // so the condition has to take in whole series: cut off by date, the last row inside would
    // wrongly get null.
    const std::string previousDay = dayBefore(
        db, "LEAD(DTENTREGA) OVER (PARTITION BY CDFILIAL, CDPERIENTR ORDER BY DTENTREGA)");
    // The null-aware comparison at the end leaves rows that are already right unwritten. A plain
    // <> would yield unknown against null and so skip a new row whose DTANTPROXENT is still empty.
    db.execute("UPDATE CALECOMP SET DTANTPROXENT = S.ANT FROM"
               " (SELECT CDFILIAL, CDPERIENTR, DTENTREGA, "
                   + previousDay + " AS ANT FROM CALECOMP WHERE " + seriesCondition
                   + ") S"
                     " WHERE CALECOMP.CDFILIAL = S.CDFILIAL"
                     " AND CALECOMP.CDPERIENTR = S.CDPERIENTR"
                     " AND CALECOMP.DTENTREGA = S.DTENTREGA"
                     " AND "
                   + db.dialect().isDistinct("CALECOMP.DTANTPROXENT", "S.ANT"),
               params);
}

void recomputeNextDelivery(hostfw::db::Connection& db, const std::string& branch,
                           const std::string& periodicity)
{
    recomputeNextDelivery(db, "CDFILIAL = :P_CDFILIAL AND CDPERIENTR = :P_CDPERIENTR",
                          Params().set("P_CDFILIAL", branch).set("P_CDPERIENTR", periodicity));
}

// Rewrites just the rows whose keys keysSelect returns, in the order branch, periodicity, date,
// but looks for the next day among all rows of the series. The caller has to name the neighbours
// as well: adding the 12th between the 5th and the 19th means naming both the 5th and the 12th.
// The named rows are written even when their value does not change.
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

} // namespace cmpserver::Internal
