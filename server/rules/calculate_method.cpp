#include "server/rules/calculate_method.h"

#include "platform/db/connection.h"
#include "server/rules/access.h"
#include "server/rules/branch_lock.h"
#include "server/rules/calculation.h"
#include "server/rules/calendar_store.h"

#include <algorithm>
#include <set>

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

std::set<Date> daysOf(hostfw::db::Connection& db, const std::string& branch,
                      const std::string& peri, Date first, Date last)
{
    const auto p = db.select("SELECT DTENTREGA FROM CALECOMP WHERE CDFILIAL = :P_CDFILIAL"
                             " AND CDPERIENTR = :P_CDPERIENTR"
                             " AND DTENTREGA >= :P_DTINI AND DTENTREGA <= :P_DTFIM",
                             Params()
                                 .set("P_CDFILIAL", branch)
                                 .set("P_CDPERIENTR", peri)
                                 .set("P_DTINI", first)
                                 .set("P_DTFIM", last));
    std::set<Date> days;
    for (const auto& r : p.rows)
        days.insert(r.at(0).toDate());
    return days;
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
        throw Refusal("Número de meses inválido: " + std::to_string(months) + ".");
    // Months counted from year 0: the window ends the day before `nextMonth` starts.
    const long long nextMonth = start.year() * 12LL + start.month() - 1 + months;
    if (nextMonth > 10000LL * 12)
        throw Refusal("Período de cálculo além do ano 9999.");
    const Date last = nextMonth == 10000LL * 12
        ? Date(9999, 12, 31)
        : start.addMonths(static_cast<int>(months)).addDays(-1);

    // The periodicity's stored day type decides; the screen's argument is only its copy.
    const auto type = peri.dayType.size() == 1 ? dayTypeFromCode(peri.dayType[0]) : std::nullopt;
    if (!type)
        throw Refusal("Tipo de dia '" + peri.dayType + "' da periodicidade " + periCode
                      + " não permite calcular entregas.");
    if (*type == DayType::Recurring
        && (start.month() != 1 || start.day() != 1 || months != 12))
        throw Refusal("Periodicidade do tipo Recorrente - Semanal só pode ser calculada para o"
                      " ano inteiro (12 meses a partir de 1º de janeiro).");
    const auto rules = deliveryRules(ctx.db, periCode);
    if (rules.empty())
        throw Refusal("Não há dia de entrega cadastrado para esta periodicidade.");

    const Date from = std::max({start, processing, branch.processingDate});
    if (from > last)
        throw Refusal("O período de cálculo é anterior à data de processamento ("
                      + shownDate(std::max(processing, branch.processingDate))
                      + ") da filial " + branchCode + ".");

    const auto rule = peri.holidayRule.size() == 1 ? holidayRuleFromCode(peri.holidayRule[0])
                                                   : std::nullopt;
    if (!rule)
        throw Refusal("Regra de feriado '" + peri.holidayRule + "' da periodicidade " + periCode
                      + " não permite calcular entregas.");
    const auto holidays = peri.holidayCheck ? purchaseHolidays(ctx.db, branchCode, start, last)
                                            : std::vector<Date>{};
    const auto days = calculateDeliveries(*type, rules, start, last, holidays, *rule, from);

    const Params window = Params()
                              .set("P_CDFILIAL", branchCode)
                              .set("P_CDPERIENTR", periCode)
                              .set("P_DTINI", from)
                              .set("P_DTFIM", last);
    ctx.db.execute("DELETE FROM CALECOMP WHERE CDFILIAL = :P_CDFILIAL"
                   " AND CDPERIENTR = :P_CDPERIENTR"
                   " AND DTENTREGA >= :P_DTINI AND DTENTREGA <= :P_DTFIM"
                   " AND IDORIGEM IN ('C', 'E')",
                   window);
    // What is left of the window was added by hand and stays; a calculated day there is not
    // doubled.
    const auto kept = daysOf(ctx.db, branchCode, periCode, from, last);
    const ChangeStamp stamp = changeStampNow(ctx.operatorCode);
    for (const CalculatedDay& day : days) {
        if (day.date < from || kept.count(day.date) != 0)
            continue;
        insertDay(ctx.db, branchCode, periCode, day.date, originCalculated, stamp,
                  day.movedFrom);
    }
    recomputeNextDelivery(ctx.db, branchCode, periCode);

    args.setText(0, branchCode);
    args.setText(1, periCode);
    args.setDate(2, start);
    return std::nullopt;
}

} // namespace cmpserver::Internal
