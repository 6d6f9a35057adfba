#pragma once

#include "platform/core/date.h"
#include "platform/db/params.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace hostfw::db {
class Connection;
}

namespace cmpserver::Internal {

// Where a CALECOMP day came from (IDORIGEM).
inline constexpr const char* originManual = "M";
inline constexpr const char* originCalculated = "C";
inline constexpr const char* originExported = "E";

// Who changed a day last and when (CDOPERULTALT, DTULTALT): every writer stamps its rows.
struct ChangeStamp {
    std::string operatorCode;
    hostfw::DateTime at;
};
// The signed-in operator now, to the second, by the server's clock.
ChangeStamp changeStampNow(const std::string& operatorCode);
// Binds the stamp as P_CDOPERULTALT and P_DTULTALT.
void bindStamp(hostfw::db::Params& params, const ChangeStamp& stamp);

bool isDeliveryDay(hostfw::db::Connection& db, const std::string& branch,
                   const std::string& periodicity, hostfw::Date day);
bool isPurchaseHoliday(hostfw::db::Connection& db, const std::string& branch, hostfw::Date day);
// The branch's purchase holidays in [from, to].
std::set<hostfw::Date> purchaseHolidays(hostfw::db::Connection& db, const std::string& branch,
                                        hostfw::Date from, hostfw::Date to);

// originBranch: the branch an exported day came from (CDFILIORIG); empty for the others.
void insertDay(hostfw::db::Connection& db, const std::string& branch,
               const std::string& periodicity, hostfw::Date day, const char* origin,
               const ChangeStamp& stamp, std::optional<hostfw::Date> ruleDay = std::nullopt,
               const std::string& originBranch = {});

// A CALECOMP row to write whose next delivery is already known.
struct NewDay {
    std::string branch;
    std::string periodicity;
    hostfw::Date date;
    std::optional<hostfw::Date> next;    // DTANTPROXENT
    std::optional<hostfw::Date> ruleDay; // DTORIGEM
};
// A CALECOMP row as the history compares it: its key, origin and rule day.
struct DayOrigin {
    std::string branch;
    std::string periodicity;
    hostfw::Date date;
    std::string origin;                  // IDORIGEM
    std::optional<hostfw::Date> ruleDay; // DTORIGEM
    std::string originBranch;            // CDFILIORIG, empty for none
};
// The rows as the table expression J (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM, DTORIGEM,
// CDFILIORIG), bound as `param`.
std::string dayOriginTable(const hostfw::db::Connection& db, const std::vector<DayOrigin>& days,
                           const std::string& param, hostfw::db::Params& params);
// Inserts the rows, all of one origin and change (and, for exported days, one origin branch),
// in one statement whatever their number. The rows inserted.
long long insertDays(hostfw::db::Connection& db, const std::vector<NewDay>& days,
                     const char* origin, const ChangeStamp& stamp,
                     const std::string& originBranch = {});
// The rows removed.
long long deleteDays(hostfw::db::Connection& db, const std::string& branch,
                     const std::string& periodicity, hostfw::Date first, hostfw::Date last);

// Sets DTANTPROXENT of every CALECOMP row of the series that `seriesCondition` selects (a
// condition on unqualified CALECOMP columns, with its parameters): the day before the next
// delivery of the same branch and periodicity, null for the last one. Whole series, so rows
// outside a changed window are put right too; only rows whose value changes are written.
void recomputeNextDelivery(hostfw::db::Connection& db, const std::string& seriesCondition,
                           const hostfw::db::Params& params);
void recomputeNextDelivery(hostfw::db::Connection& db, const std::string& branch,
                           const std::string& periodicity);
// The same for the rows that `keysSelect` gives (CDFILIAL, CDPERIENTR, DTENTREGA), when a
// change can only have moved the next delivery of those: bulk changes that keep the rest of
// each series right.
void recomputeNextDeliveryAt(hostfw::db::Connection& db, const std::string& keysSelect,
                             const hostfw::db::Params& params);

// The SQL of the day before a date expression, on the connection's engine.
std::string dayBefore(const hostfw::db::Connection& db, const std::string& dateExpr);

} // namespace cmpserver::Internal
