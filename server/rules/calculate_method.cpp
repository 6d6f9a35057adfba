#include "server/rules/calculate_method.h"

#include "platform/core/text.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "server/rules/access.h"
#include "server/rules/branch_lock.h"
#include "server/rules/calculation.h"
#include "server/rules/calendar_store.h"
#include "server/rules/change_recorder.h"
#include "server/rules/operator_standing.h"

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

std::optional<Date> dateOf(const hostfw::db::RowText& row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    return Date::parseIso(row.text(column));
}

std::string textOf(const hostfw::db::RowText& row, int column)
{
    return row.isNull(column) ? std::string() : hostfw::trim(std::string(row.text(column)));
}

// What a calculation reads, in one statement after the branch's lock: the branch and whether
// the operator may use it, the periodicity, its delivery days, the branch's purchase holidays
// of [start, last], and the window's days as they are with its neighbours (the window starting
// at the later of `earliest` and the branch's processing date).
struct Inputs {
    BranchAccess access;
    std::optional<Periodicity> peri;
    std::vector<DeliveryRule> rules;
    std::vector<Date> holidays;
    Surroundings around;
};

Inputs readInputs(CallContext& ctx, const std::string& branch, const std::string& peri,
                  Date start, Date earliest, Date last)
{
    // Every row is (kind, three dates, four texts, two numbers): 'A' the branch, 'P' the
    // periodicity, 'R' a delivery day, 'H' a holiday; a day of the window has its IDORIGEM,
    // the last one before it '<', the first one after it '>'.
    const char* const series = " FROM CALECOMP C WHERE C.CDFILIAL = :P_CDFILIAL"
                               " AND C.CDPERIENTR = :P_CDPERIENTR AND C.DTENTREGA ";
    const std::string sql =
        std::string("WITH W AS (SELECT CASE WHEN F.DTPROC > :P_DTMIN THEN F.DTPROC"
                    " ELSE :P_DTMIN END AS DTINI FROM (SELECT 1 AS UM) U LEFT JOIN FILIAL F"
                    " ON F.CDFILIAL = :P_CDFILIAL)"
                    " SELECT 'A' AS IDTIPO, F.DTPROC AS D1, CAST(NULL AS date) AS D2,"
                    " CAST(NULL AS date) AS D3,"
                    " (SELECT IDRESTRFILIOPER FROM PARAMGERAL LIMIT 1) AS T1, F.CDFILIAL AS T2,"
                    " F.NMFILIAL AS T3, F.IDCNTRRESC AS T4, (SELECT COUNT(*) FROM FILIOPER"
                    " WHERE CDFILIAL = :P_CDFILIAL AND CDOPERADOR = :P_CDOPERADOR) AS N1,"
                    " CAST(NULL AS integer) AS N2 FROM (SELECT 1 AS UM) U LEFT JOIN FILIAL F"
                    " ON F.CDFILIAL = :P_CDFILIAL"
                    " UNION ALL SELECT 'P', NULL, NULL, NULL, CDPERIENTR, IDDIANUTIL, IDTIPODIA,"
                    " IDREGRAFERI, NULL, NULL FROM PERIENTR WHERE CDPERIENTR = :P_CDPERIENTR"
                    " UNION ALL SELECT 'R', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NRDIAENTR,"
                    " NRINTERVALO FROM DIASENTR WHERE CDPERIENTR = :P_CDPERIENTR"
                    " UNION ALL SELECT 'H', DTFERICOMP, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
                    " NULL FROM FERICOMP WHERE CDFILIAL = :P_CDFILIAL"
                    " AND DTFERICOMP >= :P_DTINI AND DTFERICOMP <= :P_DTFIM"
                    " UNION ALL SELECT C.IDORIGEM, C.DTENTREGA, C.DTANTPROXENT, C.DTORIGEM,"
                    " C.CDFILIORIG, NULL, NULL, NULL, NULL, NULL")
        + series
        + ">= (SELECT DTINI FROM W) AND C.DTENTREGA <= :P_DTFIM"
          " UNION ALL SELECT '<', C.DTENTREGA, C.DTANTPROXENT, NULL, NULL, NULL, NULL, NULL,"
          " NULL, NULL"
        + series + "= (SELECT MAX(C.DTENTREGA)" + series + "< (SELECT DTINI FROM W))"
        + " UNION ALL SELECT '>', MIN(C.DTENTREGA), NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
          " NULL"
        + series + "> :P_DTFIM";
    Inputs in;
    ctx.db.scan(sql,
                Params()
                    .set("P_CDFILIAL", branch)
                    .set("P_CDPERIENTR", peri)
                    .set("P_CDOPERADOR", ctx.operatorCode)
                    .set("P_DTINI", start)
                    .set("P_DTMIN", earliest)
                    .set("P_DTFIM", last),
                [&](const hostfw::db::RowText& r) {
                    const std::string kind = textOf(r, 0);
                    if (kind == "A") {
                        // No parameter row: the column's default, unrestricted.
                        const bool restricted = !r.isNull(4) && textOf(r, 4) != "N";
                        ctx.branchesRestricted = restricted;
                        in.access.mayUse = !restricted || std::stoll(textOf(r, 8)) > 0;
                        if (!r.isNull(5)) {
                            Branch b;
                            b.code = textOf(r, 5);
                            b.name = textOf(r, 6);
                            b.rescinded = textOf(r, 7) == "S";
                            b.processingDate = dateOf(r, 1).value_or(Date());
                            in.access.branch = std::move(b);
                        }
                    } else if (kind == "P") {
                        in.peri = Periodicity{textOf(r, 4), textOf(r, 5) == "S", textOf(r, 6),
                                              textOf(r, 7)};
                    } else if (kind == "R") {
                        DeliveryRule rule;
                        rule.day = std::stoi(textOf(r, 8));
                        rule.interval = r.isNull(9) ? 1 : std::stoi(textOf(r, 9));
                        in.rules.push_back(rule);
                    } else if (kind == "H") {
                        in.holidays.push_back(*dateOf(r, 1));
                    } else if (const auto day = dateOf(r, 1)) {
                        const std::optional<Date> next = dateOf(r, 2);
                        if (kind == "<")
                            in.around.before.emplace(*day, next);
                        else if (kind == ">")
                            in.around.after = *day;
                        else if (kind == originCalculated || kind == originExported)
                            in.around.replaceable.emplace(
                                *day, StoredDay{next, kind, dateOf(r, 3),
                                                r.isNull(4) ? std::string()
                                                            : std::string(r.text(4))});
                        else
                            in.around.kept.emplace(*day, next);
                    }
                });
    std::sort(in.rules.begin(), in.rules.end(),
              [](const DeliveryRule& a, const DeliveryRule& b) { return a.day < b.day; });
    return in;
}

// The rows of one series, as a JSON array of arrays: the day and its dates.
std::string datesJson(const std::vector<std::vector<std::optional<Date>>>& rows)
{
    std::string json = "[";
    for (const auto& row : rows) {
        json += json.size() > 1 ? ",[" : "[";
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i)
                json += ',';
            json += row[i] ? '"' + row[i]->iso() + '"' : std::string("null");
        }
        json += ']';
    }
    return json + ']';
}

// The same rows for SQLite as a JSON array of texts of fixed width: the series' codes (checked
// codes of letters and digits, padded with blanks) and each date or blanks.
std::string fixedWidthRows(const std::string& branch, const std::string& peri,
                           const std::vector<std::vector<std::optional<Date>>>& rows)
{
    std::string key = branch;
    key.resize(4, ' ');
    key += peri;
    key.resize(6, ' ');
    std::string json = "[";
    for (const auto& row : rows) {
        json += json.size() > 1 ? ",\"" : "\"";
        json += key;
        for (const auto& d : row)
            json += d ? d->iso() : std::string(10, ' ');
        json += '"';
    }
    return json + ']';
}

// The table of fixedWidthRows bound as `param`: CDFILIAL, CDPERIENTR and the named dates.
std::string fixedWidthTable(const std::string& param, const std::vector<std::string>& dates)
{
    std::string sql = "(SELECT rtrim(substr(E.value, 1, 4)) AS CDFILIAL,"
                      " rtrim(substr(E.value, 5, 2)) AS CDPERIENTR";
    for (std::size_t i = 0; i < dates.size(); ++i)
        sql += ", nullif(substr(E.value, " + std::to_string(7 + 10 * i) + ", 10), '"
               + std::string(10, ' ') + "') AS " + dates[i];
    return sql + " FROM json_each(:" + param + ") AS E)";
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
                      const std::vector<CalculatedDay>& calculated, const Surroundings& around,
                      const ChangeStamp& stamp)
{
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

    // The window's calculated and exported days give way to the calculated ones; the kept
    // days and the rest of the series change only in DTANTPROXENT. Each part touches keys
    // of its own, so on PostgreSQL they go as one statement, one round trip; SQLite, which
    // has no UPDATE or DELETE inside WITH, runs them one by one in process.
    if (recorder)
        recorder->replacing(before, after);
    // Each part with its own parameters (SQLite binds a statement's own only), all of them
    // for the one statement of PostgreSQL.
    const Params ofBranch = Params().set("P_CDFILIAL", branch).set("P_CDPERIENTR", peri);
    Params all = ofBranch;
    std::vector<std::pair<std::string, Params>> parts;
    const auto add = [&](std::string sql, const Params& own) {
        for (const hostfw::db::Param& p : own.items())
            if (!all.findParam(p.name()))
                all.add(p.name(), p.type()) = p;
        parts.emplace_back(std::move(sql), own);
    };
    const char* const ofSeries = "CALECOMP.CDFILIAL = :P_CDFILIAL"
                                 " AND CALECOMP.CDPERIENTR = :P_CDPERIENTR";
    if (staying.size() < around.replaceable.size()) {
        // One range when none stays, as when the rule's days all move.
        std::string sql = std::string("DELETE FROM CALECOMP WHERE ") + ofSeries
                          + " AND DTENTREGA >= :P_DTINI AND DTENTREGA <= :P_DTFIM"
                            " AND IDORIGEM IN ('C', 'E')";
        Params own = ofBranch;
        own.set("P_DTINI", from).set("P_DTFIM", last);
        if (!staying.empty()) {
            std::vector<std::vector<std::optional<Date>>> rows;
            for (const Date& d : staying)
                rows.push_back({d});
            own.set("P_FICAM", datesJson(rows));
            sql += " AND DTENTREGA NOT IN (SELECT J.DTENTREGA FROM "
                   + db.dialect().jsonRows("P_FICAM", {{"DTENTREGA", "date"}}) + " J)";
        }
        add(std::move(sql), own);
    }
    // The rows written over are joined to the series by their day. PostgreSQL is given the
    // series' codes, so that it reads the series by its key's index and hashes the JSON's
    // days. SQLite is given each row's whole key, so that it looks each one up by it instead
    // of reading the JSON again for every day of the series; and as texts of fixed width it
    // cuts, not JSON arrays it parses column by column, which cost more than the update.
    const bool pg = db.engine() == hostfw::db::Engine::PostgreSQL;
    const std::string onKey = pg ? std::string(ofSeries) + " AND CALECOMP.DTENTREGA = J.DTENTREGA"
                                 : "CALECOMP.CDFILIAL = J.CDFILIAL"
                                   " AND CALECOMP.CDPERIENTR = J.CDPERIENTR"
                                   " AND CALECOMP.DTENTREGA = J.DTENTREGA";
    // The rows of days and dates as the table J, bound as `param` into `own`.
    const auto datesTable = [&](const char* param,
                                const std::vector<std::vector<std::optional<Date>>>& rows,
                                const std::vector<std::string>& names, Params& own) {
        if (pg) {
            std::vector<std::pair<std::string, std::string>> columns;
            for (const std::string& name : names)
                columns.emplace_back(name, "date");
            own.set(param, datesJson(rows));
            return db.dialect().jsonRows(param, columns) + " J";
        }
        own.set(param, fixedWidthRows(branch, peri, rows));
        return fixedWidthTable(param, names) + " J";
    };
    // Written over every column an insert sets: an update of the others leaves the key's two
    // indexes alone, where a delete and an insert write both twice.
    if (!rewritten.empty()) {
        std::vector<std::vector<std::optional<Date>>> rows;
        for (const NewDay& d : rewritten)
            rows.push_back({d.date, d.next, d.ruleDay});
        Params own = pg ? ofBranch : Params();
        bindStamp(own, stamp);
        const std::string table =
            datesTable("P_REESCR", rows, {"DTENTREGA", "DTANTPROXENT", "DTORIGEM"}, own);
        add("UPDATE CALECOMP SET DTANTPROXENT = J.DTANTPROXENT, IDORIGEM = 'C',"
            " DTORIGEM = J.DTORIGEM, CDFILIORIG = NULL, CDOPERULTALT = :P_CDOPERULTALT,"
            " DTULTALT = :P_DTULTALT FROM " + table + " WHERE " + onKey,
            own);
    }
    const auto newDays = [&](const char* param, const std::vector<NewDay>& written) {
        std::vector<std::vector<std::optional<Date>>> rows;
        for (const NewDay& d : written)
            rows.push_back({d.date, d.next, d.ruleDay});
        Params own = ofBranch;
        own.set(param, datesJson(rows));
        bindStamp(own, stamp);
        return own;
    };
    const std::vector<std::pair<std::string, std::string>> newColumns{
        {"DTENTREGA", "date"}, {"DTANTPROXENT", "date"}, {"DTORIGEM", "date"}};
    if (!inserted.empty())
        add("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT, IDORIGEM,"
            " DTORIGEM, CDFILIORIG, CDOPERULTALT, DTULTALT) SELECT :P_CDFILIAL, :P_CDPERIENTR,"
            " J.DTENTREGA, J.DTANTPROXENT, 'C', J.DTORIGEM, NULL, :P_CDOPERULTALT, :P_DTULTALT"
            " FROM " + db.dialect().jsonRows("P_NOVOS", newColumns) + " J",
            newDays("P_NOVOS", inserted));
    if (!mended.empty()) {
        std::vector<std::vector<std::optional<Date>>> rows;
        for (const auto& [day, next] : mended)
            rows.push_back({day, next});
        Params own = pg ? ofBranch : Params();
        const std::string table =
            datesTable("P_PROXIMAS", rows, {"DTENTREGA", "DTANTPROXENT"}, own);
        add("UPDATE CALECOMP SET DTANTPROXENT = J.DTANTPROXENT FROM " + table + " WHERE " + onKey,
            own);
    }
    if (parts.empty())
        return;
    if (pg) {
        // Sent with the history's batch, the next statement, in one round trip.
        if (parts.size() == 1) {
            db.executeLater(parts.front().first, parts.front().second);
            return;
        }
        std::string sql;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i)
            sql += (i ? ", W" : "WITH W") + std::to_string(i) + " AS (" + parts[i].first + ")";
        db.executeLater(sql + " " + parts.back().first, all);
        return;
    }
    for (const auto& [sql, own] : parts)
        db.execute(sql, own);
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
    const auto refuseMonths = [&] {
        if (months < 1 || months > maxMonths)
            throw Refusal(RefusalReason::MonthsInvalid,
                          "Número de meses inválido: " + std::to_string(months) + ".");
    };
    // Months counted from year 0: the window ends the day before `nextMonth` starts.
    const long long nextMonth = start.year() * 12LL + start.month() - 1 + months;
    if (months < 1 || months > maxMonths || nextMonth > 10000LL * 12) {
        // The branch and the periodicity are refused first, as for any call.
        branchForChange(ctx, branchCode);
        requirePeriodicity(ctx.db, periCode);
        refuseMonths();
        throw Refusal(RefusalReason::BeyondYear9999, "Período de cálculo além do ano 9999.");
    }
    const Date last = nextMonth == 10000LL * 12
        ? Date(9999, 12, 31)
        : start.addMonths(static_cast<int>(months)).addDays(-1);

    // A change is judged before its method runs; a caller that has not judged it does so here,
    // since the read below does not take the operator's row.
    if (ctx.admission && ctx.admission->pending())
        ctx.admission->settle(readOperatorStanding(ctx.db, ctx.operatorCode));
    Inputs in = readInputs(ctx, branchCode, periCode, start, std::max(start, processing), last);
    requireAccess(ctx, in.access, branchCode, false);
    if (in.access.branch->rescinded)
        throw Refusal(RefusalReason::BranchRescinded,
                      "Filial " + branchCode + " com contrato rescindido.");
    const Branch& branch = *in.access.branch;
    if (!in.peri)
        throw Refusal(RefusalReason::PeriodicityUnknown,
                      "Periodicidade " + periCode + " não cadastrada.");
    const Periodicity& peri = *in.peri;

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
    const auto& rules = in.rules;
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
    const auto holidays = peri.holidayCheck ? in.holidays : std::vector<Date>{};
    const auto days = calculateDeliveries(*type, rules, start, last, holidays, *rule, from);

    writeCalculation(ctx.db, ctx.recorder, branchCode, periCode, from, last, days, in.around,
                     changeStampNow(ctx.operatorCode));

    args.setText(0, branchCode);
    args.setText(1, periCode);
    args.setDate(2, start);
    return std::nullopt;
}

} // namespace cmpserver::Internal
