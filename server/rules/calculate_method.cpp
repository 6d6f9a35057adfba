#include "server/rules/calculate_method.h"

#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "server/rules/access.h"
#include "server/rules/branch_lock.h"
#include "server/rules/calculation.h"
#include "server/rules/calendar_store.h"
#include "server/rules/change_recorder.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace cmpserver::Internal {

using hostfw::Date;
using hostfw::db::Params;

namespace {

constexpr long long maxMonths = 1200;

std::vector<DeliveryRule> deliveryRules(hostfw::db::Connection& db, const std::string& peri)
{
    const auto p = db.select("SELECT NRDIAENTR, NRINTERVALO FROM DIASENTR"
                             " WHERE CDPERIENTR = :P_CDPERIENTR ORDER BY NRDIAENTR",
                             Params().set("P_CDPERIENTR", peri));
    std::vector<DeliveryRule> rules;
    for (const auto& r : p.rows) {
        DeliveryRule rule;
        rule.day = static_cast<int>(r.at(0).toInteger());
        rule.interval = r.at(1).isEmpty() ? 1 : static_cast<int>(r.at(1).toInteger());
        rules.push_back(rule);
    }
    return rules;
}

std::vector<Date> purchaseHolidays(hostfw::db::Connection& db, const std::string& branch,
                                   Date first, Date last)
{
    const auto p = db.select("SELECT DTFERICOMP FROM FERICOMP WHERE CDFILIAL = :P_CDFILIAL"
                             " AND DTFERICOMP >= :P_DTINI AND DTFERICOMP <= :P_DTFIM",
                             Params()
                                 .set("P_CDFILIAL", branch)
                                 .set("P_DTINI", first)
                                 .set("P_DTFIM", last));
    std::vector<Date> days;
    for (const auto& r : p.rows)
        days.push_back(r.at(0).toDate());
    return days;
}

// A calculated or exported day of the window as it is stored.
struct StoredDay {
    std::optional<Date> next;
    std::string origin;
    std::optional<Date> ruleDay;
    std::string originBranch; // of an exported day
};

// The window's days as they are, and its neighbours: the days added by hand inside the window
// (which stay), its calculated and exported days (which a recalculation replaces), the last
// day before the window and the first one after it.
struct Surroundings {
    std::map<Date, std::optional<Date>> kept; // with their DTANTPROXENT
    std::map<Date, StoredDay> replaceable;
    std::optional<std::pair<Date, std::optional<Date>>> before;
    std::optional<Date> after;
};

std::optional<Date> dateOrNull(const hostfw::Variant& v)
{
    return v.isNull() ? std::nullopt : std::optional<Date>(v.toDate());
}

Surroundings surroundingsOf(hostfw::db::Connection& db, const Params& window)
{
    const char* const series = " FROM CALECOMP WHERE CDFILIAL = :P_CDFILIAL"
                               " AND CDPERIENTR = :P_CDPERIENTR AND DTENTREGA ";
    // The kind of a row: its IDORIGEM inside the window, '<' before it, '>' after it.
    const auto p = db.select(
        std::string("SELECT IDORIGEM AS IDTIPO, DTENTREGA, DTANTPROXENT, DTORIGEM, CDFILIORIG")
            + series
            + ">= :P_DTINI AND DTENTREGA <= :P_DTFIM"
              " UNION ALL SELECT '<', DTENTREGA, DTANTPROXENT, NULL, NULL"
            + series + "= (SELECT MAX(DTENTREGA)" + series + "< :P_DTINI)"
            + " UNION ALL SELECT '>', MIN(DTENTREGA), NULL, NULL, NULL" + series
            + "> :P_DTFIM",
        window);
    Surroundings s;
    for (const auto& r : p.rows) {
        if (r.at(1).isNull())
            continue;
        const Date day = r.at(1).toDate();
        const std::optional<Date> next = dateOrNull(r.at(2));
        const std::string kind = r.at(0).toText();
        if (kind == "<")
            s.before.emplace(day, next);
        else if (kind == ">")
            s.after = day;
        else if (kind == originCalculated || kind == originExported)
            s.replaceable.emplace(day, StoredDay{next, kind, dateOrNull(r.at(3)),
                                                 r.at(4).isNull() ? "" : r.at(4).toText()});
        else
            s.kept.emplace(day, next);
    }
    return s;
}

// Deletes the window's calculated and exported days but those on a calculated day (`staying`,
// written over in place): one range when none stays, as when the rule's days all move.
void deleteReplaced(hostfw::db::Connection& db, const Params& window,
                    const std::vector<Date>& staying)
{
    std::string dates = "[";
    for (const Date& d : staying)
        dates += std::string(dates.size() > 1 ? ",[\"" : "[\"") + d.iso() + "\"]";
    const std::string range = "DELETE FROM CALECOMP WHERE CDFILIAL = :P_CDFILIAL"
                              " AND CDPERIENTR = :P_CDPERIENTR"
                              " AND DTENTREGA >= :P_DTINI AND DTENTREGA <= :P_DTFIM"
                              " AND IDORIGEM IN ('C', 'E')";
    if (staying.empty()) {
        db.execute(range, window);
        return;
    }
    Params params = window;
    params.set("P_DIAS", dates + "]");
    db.execute(range + " AND DTENTREGA NOT IN (SELECT J.DTENTREGA FROM "
                   + db.dialect().jsonRows("P_DIAS", {{"DTENTREGA", "date"}}) + " J)",
               params);
}

// The day before the delivery that follows `day` in the window's days, or before the first
// day after the window; none past the last delivery.
std::optional<Date> nextOf(const std::set<Date>& days, std::set<Date>::const_iterator after,
                           const std::optional<Date>& firstAfter)
{
    if (after != days.end())
        return after->addDays(-1);
    if (firstAfter)
        return firstAfter->addDays(-1);
    return std::nullopt;
}

// Replaces the calculated and exported days of the window [from, last] by the calculated days
// (those before `from` left out), keeping the days added by hand. A stored day on a calculated
// day is written over in place, the others go and the new dates go in, all with their
// DTANTPROXENT; of the rest of the series only the kept days and the last day before the
// window can have a new next delivery. A stored day equal to its replacement is left as it
// is, so a recalculation that changes nothing writes nothing.
void writeCalculation(hostfw::db::Connection& db, ChangeRecorder* recorder,
                      const std::string& branch, const std::string& peri, Date from, Date last,
                      const std::vector<CalculatedDay>& calculated, const ChangeStamp& stamp)
{
    const Params window = Params()
                              .set("P_CDFILIAL", branch)
                              .set("P_CDPERIENTR", peri)
                              .set("P_DTINI", from)
                              .set("P_DTFIM", last);
    Surroundings around = surroundingsOf(db, window);

    // A calculated day that falls on a kept day is not doubled.
    std::set<Date> days;
    for (const auto& [day, next] : around.kept)
        days.insert(day);
    std::vector<NewDay> added;
    for (const CalculatedDay& d : calculated) {
        if (d.date >= from && d.date <= last && days.insert(d.date).second)
            added.push_back({branch, peri, d.date, std::nullopt, d.movedFrom});
    }
    std::vector<NewDay> inserted;
    std::vector<NewDay> rewritten;
    std::vector<Date> staying;
    // For the history, the days whose origin or rule day this changes, before and after.
    std::vector<DayOrigin> before;
    std::vector<DayOrigin> after;
    for (NewDay& d : added) {
        d.next = nextOf(days, days.upper_bound(d.date), around.after);
        const auto stored = around.replaceable.find(d.date);
        if (stored == around.replaceable.end()) {
            inserted.push_back(d);
            after.push_back({branch, peri, d.date, originCalculated, d.ruleDay, {}});
            continue;
        }
        staying.push_back(d.date);
        // A calculated day has no origin branch: one there goes with the rewrite.
        const bool recorded = stored->second.origin != originCalculated
            || stored->second.ruleDay != d.ruleDay || !stored->second.originBranch.empty();
        if (recorded || stored->second.next != d.next)
            rewritten.push_back(d);
        if (recorded) {
            before.push_back({branch, peri, d.date, stored->second.origin, stored->second.ruleDay,
                              stored->second.originBranch});
            after.push_back({branch, peri, d.date, originCalculated, d.ruleDay, {}});
        }
    }
    for (const auto& [day, stored] : around.replaceable)
        if (!days.count(day))
            before.push_back({branch, peri, day, stored.origin, stored.ruleDay, stored.originBranch});

    // The window's calculated and exported days give way to the calculated ones; the kept
    // days and the rest of the series change only in DTANTPROXENT.
    if (recorder)
        recorder->replacing(before, after);
    if (staying.size() < around.replaceable.size())
        deleteReplaced(db, window, staying);
    rewriteDays(db, rewritten, originCalculated, stamp);
    insertDays(db, inserted, originCalculated, stamp);

    std::vector<std::pair<Date, std::optional<Date>>> mended;
    for (const auto& [day, stored] : around.kept) {
        const std::optional<Date> next = nextOf(days, days.upper_bound(day), around.after);
        if (next != stored)
            mended.emplace_back(day, next);
    }
    if (around.before) {
        const std::optional<Date> next = nextOf(days, days.begin(), around.after);
        if (next != around.before->second)
            mended.emplace_back(around.before->first, next);
    }
    setNextDeliveries(db, branch, peri, mended);
}

} // namespace

MethodResult calculaEntregas(CallContext& ctx, CallArgs& args)
{
    const std::string branchCode = normalizeCode(args.text(0), 4, "filial");
    const std::string periCode = normalizeCode(args.text(1), 2, "periodicidade");
    const Date start = args.date(2);
    const Date processing = args.date(3);
    const long long months = args.integer(4);

    lockBranches(ctx.db, {branchCode});
    const Branch branch = branchForChange(ctx, branchCode);
    const Periodicity peri = requirePeriodicity(ctx.db, periCode);
    if (months < 1 || months > maxMonths)
        throw Refusal(RefusalReason::MonthsInvalid,
                      "Número de meses inválido: " + std::to_string(months) + ".");
    // Months counted from year 0: the window ends the day before `nextMonth` starts.
    const long long nextMonth = start.year() * 12LL + start.month() - 1 + months;
    if (nextMonth > 10000LL * 12)
        throw Refusal(RefusalReason::BeyondYear9999, "Período de cálculo além do ano 9999.");
    const Date last = nextMonth == 10000LL * 12
        ? Date(9999, 12, 31)
        : start.addMonths(static_cast<int>(months)).addDays(-1);

    // The periodicity's stored day type decides; the screen's argument is only its copy.
    const auto type = peri.dayType.size() == 1 ? dayTypeFromCode(peri.dayType[0]) : std::nullopt;
    if (!type)
        throw Refusal(RefusalReason::DayTypeInvalid,
                      "Tipo de dia '" + peri.dayType + "' da periodicidade " + periCode
                      + " não permite calcular entregas.");
    if (*type == DayType::Recurring
        && (start.month() != 1 || start.day() != 1 || months != 12))
        throw Refusal(RefusalReason::RecurringWholeYear,
                      "Periodicidade do tipo Recorrente - Semanal só pode ser calculada para o"
                      " ano inteiro (12 meses a partir de 1º de janeiro).");
    const auto rules = deliveryRules(ctx.db, periCode);
    if (rules.empty())
        throw Refusal(RefusalReason::NoDeliveryDays,
                      "Não há dia de entrega cadastrado para esta periodicidade.");

    const Date from = std::max({start, processing, branch.processingDate});
    if (from > last)
        throw Refusal(RefusalReason::BeforeProcessingDate,
                      "O período de cálculo é anterior à data de processamento ("
                      + shownDate(std::max(processing, branch.processingDate))
                      + ") da filial " + branchCode + ".");

    const auto rule = peri.holidayRule.size() == 1 ? holidayRuleFromCode(peri.holidayRule[0])
                                                   : std::nullopt;
    if (!rule)
        throw Refusal(RefusalReason::HolidayRuleInvalid,
                      "Regra de feriado '" + peri.holidayRule + "' da periodicidade " + periCode
                      + " não permite calcular entregas.");
    const auto holidays = peri.holidayCheck ? purchaseHolidays(ctx.db, branchCode, start, last)
                                            : std::vector<Date>{};
    const auto days = calculateDeliveries(*type, rules, start, last, holidays, *rule, from);

    writeCalculation(ctx.db, ctx.recorder, branchCode, periCode, from, last, days,
                     changeStampNow(ctx.operatorCode));

    args.setText(0, branchCode);
    args.setText(1, periCode);
    args.setDate(2, start);
    return std::nullopt;
}

} // namespace cmpserver::Internal
