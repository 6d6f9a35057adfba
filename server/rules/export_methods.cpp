#include "server/rules/export_methods.h"

#include "platform/core/text.h"
#include "platform/db/connection.h"
#include "server/dispatcher.h"
#include "server/rules/access.h"
#include "server/rules/calendar_store.h"
#include "server/rules/packets.h"

namespace cmpserver::Internal {

using hostfw::Date;
using hostfw::db::Engine;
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
        throw Refusal("A data inicial (" + shownDate(first) + ") é posterior à data final ("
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
// have run an export before.
void prepareWorkTables(hostfw::db::Connection& db)
{
    const bool pg = db.engine() == Engine::PostgreSQL;
    const std::string tail = pg ? " ON COMMIT DELETE ROWS" : "";
    db.execute("CREATE TEMP TABLE IF NOT EXISTS EXPDEST (CDFILIAL VARCHAR(4) PRIMARY KEY,"
               " DTINI DATE NOT NULL)"
               + tail);
    db.execute("CREATE TEMP TABLE IF NOT EXISTS EXPPERI (CDPERIENTR VARCHAR(2) PRIMARY KEY)"
               + tail);
    db.execute("DELETE FROM EXPDEST");
    db.execute("DELETE FROM EXPPERI");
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
            throw Refusal("Agrupamento " + group + " não cadastrado.");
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

long long countOf(hostfw::db::Connection& db, const std::string& sql)
{
    const auto p = db.select(sql);
    return p.rows.empty() ? 0 : p.rows.front().at(0).toInteger();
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
    throw Refusal("GetCaleCompExp recebe uma filial e \"\u00a3\", ou \"\u00a3\" e \"T\".");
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
    const auto counts = originCounts(ctx, origin, choice, first, last);
    if (counts.rows.empty())
        throw Refusal("Não há calendário de compras para os dados informados.");

    prepareWorkTables(ctx.db);
    for (const auto& row : counts.rows)
        ctx.db.execute("INSERT INTO EXPPERI (CDPERIENTR) VALUES (:P_CDPERIENTR)",
                       Params().set("P_CDPERIENTR", row.at(1)));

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
    if (countOf(ctx.db, "SELECT COUNT(*) FROM EXPDEST") == 0)
        throw Refusal("Filial de destino deve ser informada.");

    const Params window = Params().set("P_ORIGEM", origin).set("P_DTFIM", last);
    ctx.db.execute("DELETE FROM CALECOMP WHERE CDFILIAL IN (SELECT CDFILIAL FROM EXPDEST)"
                   " AND CDPERIENTR IN (SELECT CDPERIENTR FROM EXPPERI)"
                   " AND DTENTREGA <= :P_DTFIM AND DTENTREGA >="
                   " (SELECT D.DTINI FROM EXPDEST D WHERE D.CDFILIAL = CALECOMP.CDFILIAL)",
                   Params().set("P_DTFIM", last));
    // The origin's DTANTPROXENT holds inside the window; only each series' last copied day and
    // the day before the window are left for the recomputation.
    ctx.db.execute("INSERT INTO CALECOMP"
                   " (CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT, IDORIGEM)"
                   " SELECT D.CDFILIAL, O.CDPERIENTR, O.DTENTREGA,"
                   " CASE WHEN O.DTANTPROXENT < :P_DTFIM THEN O.DTANTPROXENT END, 'E'"
                   " FROM EXPDEST D JOIN CALECOMP O ON O.CDFILIAL = :P_ORIGEM"
                   " AND O.DTENTREGA >= D.DTINI AND O.DTENTREGA <= :P_DTFIM"
                   " WHERE O.CDPERIENTR IN (SELECT CDPERIENTR FROM EXPPERI)",
                   window);
    recomputeNextDelivery(ctx.db,
                          "CDFILIAL IN (SELECT CDFILIAL FROM EXPDEST)"
                          " AND CDPERIENTR IN (SELECT CDPERIENTR FROM EXPPERI)",
                          Params());
    const auto copied = ctx.db.select(
        "SELECT D.CDFILIAL, COUNT(C.DTENTREGA) FROM EXPDEST D LEFT JOIN CALECOMP C"
        " ON C.CDFILIAL = D.CDFILIAL AND C.IDORIGEM = 'E'"
        " AND C.DTENTREGA >= D.DTINI AND C.DTENTREGA <= :P_DTFIM"
        " AND C.CDPERIENTR IN (SELECT CDPERIENTR FROM EXPPERI)"
        " GROUP BY D.CDFILIAL ORDER BY D.CDFILIAL",
        Params().set("P_DTFIM", last));

    args.setText(1, choice.text);
    args.setDate(4, first);
    args.setDate(5, last);
    return typedPacket({textField("CDFILIAL", 4), integerField("QTDIAS")}, copied);
}

} // namespace cmpserver::Internal
