#include "server/rules/export_methods.h"

#include "platform/core/text.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "server/rules/access.h"
#include "server/rules/branch_lock.h"
#include "server/rules/calculation.h"
#include "server/rules/calendar_store.h"
#include "server/rules/dispatcher.h"
#include "server/rules/packets.h"

#include <algorithm>
#include <map>
#include <utility>

namespace cmpserver::Internal {

using hostfw::Date;
using hostfw::db::Params;

namespace {

// The periodicities of a list argument, each checked against PERIENTR; all of them for "T".
struct PeriodicityChoice {
    bool all = false;
    std::vector<std::string> codes;
    std::string text; // as written back
};

PeriodicityChoice periodicityChoice(CallContext& ctx, const std::string& text)
{
    const CodeSelection sel = parseCodeSelection(text, 2, "periodicidades");
    PeriodicityChoice choice{sel.all, sel.codes, {}};
    for (const std::string& code : sel.codes)
        requirePeriodicity(ctx.db, code);
    hostfw::CodeList written;
    written.chosen = true;
    written.all = sel.all;
    written.codes = sel.codes;
    choice.text = written.text();
    return choice;
}

// "column IN (:P_x0, :P_x1, ...)" with the codes bound; "1 = 1" for every code.
std::string codeCondition(const std::string& column, const PeriodicityChoice& choice,
                          Params& params)
{
    if (choice.all)
        return "1 = 1";
    if (choice.codes.empty())
        return "1 = 0";
    std::string sql = column + " IN (";
    for (std::size_t i = 0; i < choice.codes.size(); ++i) {
        const std::string name = "P_CDPERIENTR" + std::to_string(i);
        sql += (i ? ", :" : ":") + name;
        params.set(name, choice.codes[i]);
    }
    return sql + ")";
}

void requireRange(Date first, Date last)
{
    if (first > last)
        throw Refusal(RefusalReason::DatesReversed,
                      "A data inicial (" + shownDate(first) + ") é posterior à data final ("
                      + shownDate(last) + ").");
}

// The origin's deliveries between the days, per periodicity of the choice.
hostfw::DataPacket originCounts(CallContext& ctx, const std::string& origin,
                                const PeriodicityChoice& choice, Date first, Date last)
{
    Params params;
    params.set("P_CDFILIAL", origin).set("P_DTINI", first).set("P_DTFIM", last);
    const std::string peri = codeCondition("CDPERIENTR", choice, params);
    const auto rows = ctx.db.select("SELECT CDFILIAL, CDPERIENTR, COUNT(*) FROM CALECOMP"
                                    " WHERE CDFILIAL = :P_CDFILIAL AND DTENTREGA >= :P_DTINI"
                                    " AND DTENTREGA <= :P_DTFIM AND "
                                        + peri
                                        + " GROUP BY CDFILIAL, CDPERIENTR ORDER BY CDPERIENTR",
                                    params);
    return typedPacket({textField("CDFILIAL", 4), textField("CDPERIENTR", 2),
                        integerField("QTDIAS")},
                       rows);
}

// Work tables of one export, private to the session and emptied first: a pooled session may
// have run an export before. EXPORIG holds the origin's window with each day's next delivery
// inside it and its periodicity's IDDIANUTIL, EXPDEST the destinations with the day their
// window starts, EXPSERIE the series (destination, periodicity) with days around the window
// (the last one before it, the first one after it), EXPMOVE the series with a day held back
// because it falls on a purchase holiday of the destination. One round trip.
void prepareWorkTables(hostfw::db::Connection& db)
{
    const hostfw::db::Dialect& sql = db.dialect();
    std::string script;
    const auto add = [&](const std::string& name, const std::string& columns) {
        script += sql.createWorkTable(name, columns) + ";\n";
        script += "DELETE FROM " + name + ";\n";
    };
    add("EXPDEST", "CDFILIAL VARCHAR(4) PRIMARY KEY, DTINI DATE NOT NULL");
    add("EXPORIG", "CDPERIENTR VARCHAR(2) NOT NULL, DTENTREGA DATE NOT NULL,"
                   " DTANTPROXENT DATE NULL, IDDIANUTIL CHAR(1) NOT NULL,"
                   " PRIMARY KEY (CDPERIENTR, DTENTREGA), UNIQUE (DTENTREGA, CDPERIENTR)");
    add("EXPSERIE", "CDFILIAL VARCHAR(4) NOT NULL, CDPERIENTR VARCHAR(2) NOT NULL,"
                    " DTANTES DATE NULL, DTDEPOIS DATE NULL, PRIMARY KEY (CDFILIAL, CDPERIENTR)");
    add("EXPMOVE", "CDFILIAL VARCHAR(4) NOT NULL, CDPERIENTR VARCHAR(2) NOT NULL,"
                   " PRIMARY KEY (CDFILIAL, CDPERIENTR)");
    db.executeScript(script);
}

// The origin's deliveries of the window, per periodicity of the choice; the last one of each
// periodicity has no next delivery inside the window.
long long copyOriginWindow(CallContext& ctx, const std::string& origin,
                           const PeriodicityChoice& choice, Date first, Date last)
{
    Params params;
    params.set("P_CDFILIAL", origin).set("P_DTINI", first).set("P_DTFIM", last);
    const std::string peri = codeCondition("C.CDPERIENTR", choice, params);
    return ctx.db.execute(
        "INSERT INTO EXPORIG (CDPERIENTR, DTENTREGA, DTANTPROXENT, IDDIANUTIL)"
        " SELECT C.CDPERIENTR, C.DTENTREGA, "
            + dayBefore(ctx.db, "LEAD(C.DTENTREGA) OVER (PARTITION BY C.CDPERIENTR"
                                " ORDER BY C.DTENTREGA)")
            + ", P.IDDIANUTIL FROM CALECOMP C JOIN PERIENTR P ON P.CDPERIENTR = C.CDPERIENTR"
              " WHERE C.CDFILIAL = :P_CDFILIAL AND C.DTENTREGA >= :P_DTINI"
              " AND C.DTENTREGA <= :P_DTFIM AND "
            + peri,
        params);
}

// The series with a day on a purchase holiday of the destination while the periodicity's
// IDDIANUTIL is 'S'; placeHeldBackDays writes them. The rows found.
long long holdBackSeries(hostfw::db::Connection& db)
{
    // From the destinations' holidays, a few each, to the origin's days on them: not every
    // origin day of every destination looked up among the holidays.
    return db.execute("INSERT INTO EXPMOVE (CDFILIAL, CDPERIENTR)"
                      " SELECT DISTINCT D.CDFILIAL, W.CDPERIENTR FROM EXPDEST D"
                      " JOIN FERICOMP H ON H.CDFILIAL = D.CDFILIAL AND H.DTFERICOMP >= D.DTINI"
                      " JOIN EXPORIG W ON W.DTENTREGA = H.DTFERICOMP"
                      " WHERE W.IDDIANUTIL = 'S'");
}

// Rows of a code and a day, as the days of each code.
std::map<std::string, std::vector<Date>> daysByCode(const hostfw::DataPacket& p)
{
    std::map<std::string, std::vector<Date>> days;
    for (const auto& r : p.rows)
        days[r.at(0).toText()].push_back(r.at(1).toDate());
    return days;
}

// The days of the series held back, each series whole.
struct HeldBackDays {
    std::vector<NewDay> rows;
    // Per destination, the days placing added to or took from its window (a day dropped at
    // the window's edge or onto another, or by the rule).
    std::map<std::string, long long> gained;
};

// The series held back: their days move off the destination's holidays by the periodicity's
// rule as a calculation moves them, bounded by the destination's window as a calculation is by
// its range (an export writes nothing outside its window), with their DTANTPROXENT. Read from
// what is around the windows, so before the windows are written.
HeldBackDays placeHeldBackDays(CallContext& ctx, Date last,
                               const std::map<std::string, std::vector<Date>>& originDays)
{
    auto holidays = daysByCode(ctx.db.select(
        "SELECT H.CDFILIAL, H.DTFERICOMP FROM FERICOMP H JOIN EXPDEST D"
        " ON D.CDFILIAL = H.CDFILIAL WHERE H.DTFERICOMP >= D.DTINI AND H.DTFERICOMP <= :P_DTFIM"
        " AND H.CDFILIAL IN (SELECT CDFILIAL FROM EXPMOVE)",
        Params().set("P_DTFIM", last)));
    const auto series = ctx.db.select(
        "SELECT M.CDFILIAL, M.CDPERIENTR, D.DTINI, S.DTDEPOIS, P.IDREGRAFERI FROM EXPMOVE M"
        " JOIN EXPDEST D ON D.CDFILIAL = M.CDFILIAL JOIN PERIENTR P"
        " ON P.CDPERIENTR = M.CDPERIENTR LEFT JOIN EXPSERIE S"
        " ON S.CDFILIAL = M.CDFILIAL AND S.CDPERIENTR = M.CDPERIENTR");
    HeldBackDays held;
    for (const auto& r : series.rows) {
        const std::string branch = r.at(0).toText();
        const std::string peri = r.at(1).toText();
        const Date from = r.at(2).toDate();
        const std::string ruleCode = r.at(4).toText();
        const auto rule = ruleCode.size() == 1 ? holidayRuleFromCode(ruleCode[0]) : std::nullopt;
        if (!rule)
            throw Refusal(RefusalReason::HolidayRuleInvalid,
                          "Regra de feriado '" + ruleCode + "' da periodicidade " + peri
                          + " não permite exportar.");
        const std::vector<Date>& origin = originDays.at(peri);
        std::vector<Date> window(std::lower_bound(origin.begin(), origin.end(), from),
                                 origin.end());
        const auto size = static_cast<long long>(window.size());
        const auto placed =
            placeOffHolidays(std::move(window), last, holidays[branch], *rule, from);
        held.gained[branch] += static_cast<long long>(placed.size()) - size;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            std::optional<Date> next;
            if (i + 1 < placed.size())
                next = placed[i + 1].date.addDays(-1);
            else if (!r.at(3).isNull())
                next = r.at(3).toDate().addDays(-1);
            held.rows.push_back({branch, peri, placed[i].date, next, placed[i].movedFrom});
        }
    }
    return held;
}

// Every branch but the origin that is not rescinded and the operator may use, within the
// grouping when one is given; each from the later of the first day and its processing date.
void chooseAllDestinations(CallContext& ctx, const std::string& origin, const std::string& group,
                           Date first)
{
    Params params;
    params.set("P_ORIGEM", origin).set("P_DTINI", first);
    std::string sql = "INSERT INTO EXPDEST (CDFILIAL, DTINI)"
                      " SELECT F.CDFILIAL,"
                      " CASE WHEN F.DTPROC > :P_DTINI THEN F.DTPROC ELSE :P_DTINI END"
                      " FROM FILIAL F WHERE F.CDFILIAL <> :P_ORIGEM AND F.IDCNTRRESC <> 'S' AND "
        + branchRightsCondition(ctx, "F.CDFILIAL");
    bindBranchRights(params, ctx);
    if (!group.empty()) {
        const auto g = ctx.db.select("SELECT 1 FROM GRUPFILI WHERE CDGRUPFILI = :P_CDGRUPFILI",
                                     Params().set("P_CDGRUPFILI", group));
        if (g.rows.empty())
            throw Refusal(RefusalReason::GroupingUnknown,
                          "Agrupamento " + shownPrefix(group) + " não cadastrado.");
        sql += " AND EXISTS (SELECT 1 FROM FILIGRUPFILI G WHERE G.CDFILIAL = F.CDFILIAL"
               " AND G.CDGRUPFILI = :P_CDGRUPFILI)";
        params.set("P_CDGRUPFILI", group);
    }
    ctx.db.execute(sql, params);
}

// The listed branches, each checked; refused whole for the first that may not receive.
void chooseListedDestinations(CallContext& ctx, const std::string& origin,
                              const std::vector<std::string>& codes, Date first)
{
    for (const std::string& code : codes) {
        if (code == origin)
            continue;
        const Branch b = branchForChange(ctx, code);
        ctx.db.execute("INSERT INTO EXPDEST (CDFILIAL, DTINI) VALUES (:P_CDFILIAL, :P_DTINI)",
                       Params()
                           .set("P_CDFILIAL", code)
                           .set("P_DTINI", std::max(first, b.processingDate)));
    }
}

} // namespace

MethodResult getCaleCompExp(CallContext& ctx, CallArgs& args)
{
    const std::string& branchArg = args.text(0);
    const std::string& allArg = args.text(1);
    const std::vector<hostfw::FieldDef> fields{textField("CDFILIAL", 4),
                                               textField("NMFILIAL", 30)};
    if (branchArg == notGiven && allArg == "T") {
        Params params;
        bindBranchRights(params, ctx);
        const auto rows = ctx.db.select(
            "SELECT F.CDFILIAL, F.NMFILIAL FROM FILIAL F"
            " WHERE EXISTS (SELECT 1 FROM CALECOMP C WHERE C.CDFILIAL = F.CDFILIAL) AND "
                + branchRightsCondition(ctx, "F.CDFILIAL") + " ORDER BY F.CDFILIAL",
            params);
        return typedPacket(fields, rows);
    }
    if (branchArg != notGiven && allArg == notGiven) {
        const std::string code = normalizeCode(branchArg, 4, "filial");
        hostfw::DataPacket empty;
        empty.fields = fields;
        if (!branchForReading(ctx, code, true))
            return empty;
        const auto rows = ctx.db.select(
            "SELECT F.CDFILIAL, F.NMFILIAL FROM FILIAL F WHERE F.CDFILIAL = :P_CDFILIAL"
            " AND EXISTS (SELECT 1 FROM CALECOMP C WHERE C.CDFILIAL = F.CDFILIAL)",
            Params().set("P_CDFILIAL", code));
        return typedPacket(fields, rows);
    }
    throw Refusal(RefusalReason::ArgumentForm,
                  "GetCaleCompExp recebe uma filial e \"\u00a3\", ou \"\u00a3\" e \"T\".");
}

MethodResult getVerifica(CallContext& ctx, CallArgs& args)
{
    const std::string origin = normalizeCode(args.text(0), 4, "filial");
    const PeriodicityChoice peri = periodicityChoice(ctx, args.text(1));
    const Date first = args.date(2);
    const Date last = args.date(3);
    branchForReading(ctx, origin, false);
    requireRange(first, last);
    args.setText(1, peri.text);
    args.setDate(2, first);
    args.setDate(3, last);
    return originCounts(ctx, origin, peri, first, last);
}

MethodResult setExporta(CallContext& ctx, CallArgs& args)
{
    requireSignedInOperator(ctx, args.text(7));
    const std::string origin = normalizeCode(args.text(0), 4, "filial");
    const PeriodicityChoice choice = periodicityChoice(ctx, args.text(1));
    const Date first = args.date(4);
    const Date last = args.date(5);
    branchForReading(ctx, origin, false);
    requireRange(first, last);

    // Only the periodicities the origin has deliveries for in the range are exported.
    if (const std::string settings = ctx.db.dialect().bulkChangeSettings(); !settings.empty())
        ctx.db.executeScript(settings);
    prepareWorkTables(ctx.db);
    if (copyOriginWindow(ctx, origin, choice, first, last) == 0)
        throw Refusal(RefusalReason::NothingToExport,
                      "Não há calendário de compras para os dados informados.");

    const bool all = hostfw::trim(args.text(3)) == "T";
    if (all) {
        chooseAllDestinations(ctx, origin, hostfw::Ajusta(hostfw::trim(args.text(6)), 10),
                              first);
    } else {
        const CodeSelection dest = parseCodeSelection(args.text(2), 4, "filiais de destino");
        if (dest.all)
            chooseAllDestinations(ctx, origin, {}, first);
        else
            chooseListedDestinations(ctx, origin, dest.codes, first);
        hostfw::CodeList written;
        written.chosen = true;
        written.all = dest.all;
        written.codes = dest.codes;
        args.setText(2, written.text());
    }
    // The destinations' changes queue here; the origin is only read. A refusal rolls back.
    if (lockBranchesOf(ctx.db, "SELECT CDFILIAL FROM EXPDEST") == 0)
        throw Refusal(RefusalReason::NoDestination, "Filial de destino deve ser informada.");

    const Params window = Params().set("P_DTFIM", last);
    const std::string exported = "(SELECT DISTINCT CDPERIENTR FROM EXPORIG)";
    // What each destination series keeps around its window: outside the window, so the same
    // before and after it is written.
    const char* const neighbour = " FROM CALECOMP B WHERE B.CDFILIAL = D.CDFILIAL"
                                  " AND B.CDPERIENTR = P.CDPERIENTR AND B.DTENTREGA ";
    const long long bordered = ctx.db.execute(
        "INSERT INTO EXPSERIE (CDFILIAL, CDPERIENTR, DTANTES, DTDEPOIS) SELECT * FROM"
        " (SELECT D.CDFILIAL, P.CDPERIENTR, (SELECT MAX(B.DTENTREGA)"
            + std::string(neighbour) + "< D.DTINI) AS DTANTES, (SELECT MIN(B.DTENTREGA)"
            + neighbour + "> :P_DTFIM) AS DTDEPOIS FROM EXPDEST D, " + exported
            + " P) S WHERE DTANTES IS NOT NULL OR DTDEPOIS IS NOT NULL",
        window);
    // A destination's window is a tail of the origin's, so the next deliveries inside it are
    // the origin's, and its last day's is the day before the series' first day after the
    // window. Series with a day held back are not such a tail: placeHeldBackDays places them.
    const bool held = holdBackSeries(ctx.db) > 0;
    // The origin's window is a few hundred days: the counts come from it and the destinations'
    // first days, not from the many rows written.
    const auto originDays = daysByCode(
        ctx.db.select("SELECT CDPERIENTR, DTENTREGA FROM EXPORIG ORDER BY CDPERIENTR, DTENTREGA"));
    HeldBackDays placed = held ? placeHeldBackDays(ctx, last, originDays) : HeldBackDays{};
    const std::string copied = " FROM EXPDEST D JOIN EXPORIG W ON W.DTENTREGA >= D.DTINI"
        + std::string(held ? " WHERE NOT EXISTS (SELECT 1 FROM EXPMOVE M"
                             " WHERE M.CDFILIAL = D.CDFILIAL AND M.CDPERIENTR = W.CDPERIENTR)"
                           : "");
    ctx.db.execute("DELETE FROM CALECOMP WHERE CDFILIAL IN (SELECT CDFILIAL FROM EXPDEST)"
                   " AND CDPERIENTR IN " + exported
                   + " AND DTENTREGA <= :P_DTFIM AND DTENTREGA >="
                     " (SELECT D.DTINI FROM EXPDEST D WHERE D.CDFILIAL = CALECOMP.CDFILIAL)",
                   window);
    const ChangeStamp stamp = changeStampNow(ctx.operatorCode);
    Params stamped;
    stamped.set("P_ORIGEM", origin);
    bindStamp(stamped, stamp);
    ctx.db.execute("INSERT INTO CALECOMP"
                   " (CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT, IDORIGEM, CDFILIORIG,"
                   " CDOPERULTALT, DTULTALT)"
                   " SELECT D.CDFILIAL, W.CDPERIENTR, W.DTENTREGA,"
                   " CASE WHEN W.DTANTPROXENT IS NULL THEN (SELECT "
                   + dayBefore(ctx.db, "S.DTDEPOIS")
                   + " FROM EXPSERIE S WHERE S.CDFILIAL = D.CDFILIAL"
                     " AND S.CDPERIENTR = W.CDPERIENTR) ELSE W.DTANTPROXENT END, 'E',"
                     " :P_ORIGEM, :P_CDOPERULTALT, :P_DTULTALT"
                   + copied,
                   stamped);
    insertDays(ctx.db, placed.rows, originExported, stamp, origin);
    // The last day before each window now precedes the window's first day (or, the window
    // left empty, the first one after it). Only rows that were there before change.
    if (bordered > 0) {
        if (const std::string analyze = ctx.db.dialect().analyzeWorkTable("EXPSERIE");
            !analyze.empty())
            ctx.db.executeScript(analyze);
        recomputeNextDeliveryAt(
            ctx.db, "SELECT CDFILIAL, CDPERIENTR, DTANTES FROM EXPSERIE WHERE DTANTES IS NOT NULL",
            {});
    }
    hostfw::DataPacket counts;
    counts.fields = {textField("CDFILIAL", 4), integerField("QTDIAS")};
    const auto destinations = ctx.db.select("SELECT CDFILIAL, DTINI FROM EXPDEST ORDER BY 1");
    for (const auto& r : destinations.rows) {
        const std::string branch = r.at(0).toText();
        const Date from = r.at(1).toDate();
        long long n = placed.gained[branch];
        for (const auto& [peri, days] : originDays)
            n += days.end() - std::lower_bound(days.begin(), days.end(), from);
        counts.rows.push_back({hostfw::Variant(branch), hostfw::Variant(n)});
    }

    args.setText(1, choice.text);
    args.setDate(4, first);
    args.setDate(5, last);
    return counts;
}

} // namespace cmpserver::Internal
