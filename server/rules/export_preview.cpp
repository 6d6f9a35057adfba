/*
 * Previews an export by carrying it out: getPrevExporta calls the same setExporta that a real
 * export uses and reports, per destination and periodicity, the days added, removed and kept. It
 * first lists the destinations left out or refused, and a single refused one ends the preview
 * before anything is written. Otherwise a ChangeRecorder built before the run and compared after
 * it supplies the tables HISTANT and HISTDIF that the counts are read from. The run's writes are
 * real changes in the caller's transaction, and getPrevExporta issues no rollback itself.
 */
#include "server/rules/export_preview.h"

#include "platform/core/text.h"
#include "platform/db/connection.h"
#include "server/rules/access.h"
#include "server/rules/change_recorder.h"
#include "server/rules/export_methods.h"
#include "server/rules/method_scopes.h"
#include "server/rules/packets.h"

#include <algorithm>
#include <map>

namespace cmpserver::Internal {

using hostfw::Variant;
using hostfw::db::Params;

namespace {

// IDSITUACAO of a preview row.
constexpr const char* exported = "E"; // the destination receives the periodicity
constexpr const char* skipped = "I";  // left out by the run (rescinded, the origin)
constexpr const char* refusedRow = "R"; // the run is refused because of it

// Rows are filled by position, so a change of order or number here must be repeated in outsideRow
// and in the final loop of getPrevExporta.
std::vector<hostfw::FieldDef> previewFields()
{
    return {textField("CDFILIAL", 4),   textField("NMFILIAL", 30), textField("CDPERIENTR", 2),
            textField("NMPERIENTR", 40), textField("IDSITUACAO", 1), integerField("QTINCL"),
            integerField("QTEXCL"),     integerField("QTEXCLMAN"),  integerField("QTMANT"),
            textField("DSMOTIVO", 200)};
}

hostfw::Row outsideRow(const std::string& code, const std::string& name, const char* state,
                       const std::string& reason)
{
    // The periodicity columns stay null because the row speaks for the whole branch. The reason is
    // cut to the 200 declared for DSMOTIVO.
    return {code, name.empty() ? Variant::null() : Variant(name), Variant::null(),
            Variant::null(), state, 0LL, 0LL, 0LL, 0LL, reason.substr(0, 200)};
}

std::map<std::string, std::string> names(hostfw::db::Connection& db, const std::string& sql)
{
    std::map<std::string, std::string> out;
    for (const auto& r : db.select(sql).rows)
        out[r.at(0).toText()] = r.at(1).toText();
    return out;
}

// The destinations a flag-"T" export leaves out because they are rescinded.
void rescindedOfAll(CallContext& ctx, const std::string& origin, const std::string& group,
                    hostfw::DataPacket& out)
{
    Params params;
    params.set("P_ORIGEM", origin);
    bindBranchRights(params, ctx);
    // Mirrors the selection in setExporta's chooseAllDestinations with the IDCNTRRESC test turned
    // round; a condition changed in one belongs in the other too.
    std::string sql = "SELECT F.CDFILIAL, F.NMFILIAL FROM FILIAL F WHERE F.CDFILIAL <> :P_ORIGEM"
                      " AND F.IDCNTRRESC = 'S' AND "
                      + branchRightsCondition(ctx, "F.CDFILIAL");
    // Whether the grouping exists is not checked here: an unknown one adds no rows, and setExporta
    // then refuses it.
    if (!group.empty()) {
        sql += " AND EXISTS (SELECT 1 FROM FILIGRUPFILI G WHERE G.CDFILIAL = F.CDFILIAL"
               " AND G.CDGRUPFILI = :P_CDGRUPFILI)";
        params.set("P_CDGRUPFILI", group);
    }
    for (const auto& r : ctx.db.select(sql + " ORDER BY F.CDFILIAL", params).rows)
        out.rows.push_back(outsideRow(r.at(0).toText(), r.at(1).toText(), skipped,
                                      "Filial com contrato rescindido."));
}

// Builds the list text the way setExporta does, so a preview that stops early hands back the same
// form as one that runs.
std::string normalForm(const CodeSelection& sel)
{
    hostfw::CodeList written;
    written.chosen = true;
    written.all = sel.all;
    written.codes = sel.codes;
    return written.text();
}

} // namespace

// Arguments have setExporta's positions: 0 origin, 1 periodicities, 2 destinations, 3 the "T"
// flag, 4 and 5 the first and last day, 6 grouping, 7 operator.
MethodResult getPrevExporta(CallContext& ctx, CallArgs& args)
{
    requireSignedInOperator(ctx, args.text(7));
    const std::string origin = normalizeCode(args.text(0), 4, "filial");
    hostfw::DataPacket out;
    out.fields = previewFields();
    const auto branchNames = names(ctx.db, "SELECT CDFILIAL, NMFILIAL FROM FILIAL");
    // An unknown code gives an empty name, which outsideRow turns into null.
    auto nameOf = [&](const std::string& code) {
        const auto it = branchNames.find(code);
        return it == branchNames.end() ? std::string() : it->second;
    };

    bool anyRefused = false;
    // As in setExporta, the flag wins over the list: with "T" argument 2 is not read.
    if (hostfw::trim(args.text(3)) == "T") {
        rescindedOfAll(ctx, origin, hostfw::Ajusta(hostfw::trim(args.text(6)), 10), out);
    } else {
        const CodeSelection dest = parseCodeSelection(args.text(2), 4, "filiais de destino");
        if (dest.all)
            rescindedOfAll(ctx, origin, {}, out);
        for (const std::string& code : dest.codes) {
            if (code == origin) {
                out.rows.push_back(outsideRow(code, nameOf(code), skipped,
                                              "Filial de origem da exportação."));
                continue;
            }
            // setExporta stops at the first branch that may not receive; catching each Refusal
            // here lets the preview show them all. Other exceptions pass through.
            try {
                branchForChange(ctx, code);
            } catch (const Refusal& r) {
                // A branch the operator may not use shows no name.
                const bool mayRead = operatorMayUse(ctx, code);
                out.rows.push_back(outsideRow(code, mayRead ? nameOf(code) : std::string(),
                                              refusedRow, r.message()));
                anyRefused = true;
            }
        }
    }
    // The run would be refused whole: nothing to try. The lists are written back as the run
    // writes them.
    if (anyRefused) {
        // setExporta, which normally rewrites the arguments, does not run on this path. anyRefused
        // is set only without the flag, the case in which the run rewrites argument 2 as well.
        args.setText(1, normalForm(parseCodeSelection(args.text(1), 2, "periodicidades")));
        args.setText(2, normalForm(parseCodeSelection(args.text(2), 4, "filiais de destino")));
        args.setDate(4, args.date(4));
        args.setDate(5, args.date(5));
        return out;
    }

    // The order matters: the recorder must exist before setExporta writes, and compare() must
    // follow the run and precede the reading of HISTDIF.
    ChangeRecorder recorder(ctx, exportScope(ctx, args));
    // setExporta rewrites arguments as it goes and may still refuse afterwards; the copy keeps the
    // caller's arguments unchanged in that case.
    CallArgs run = args;
    const MethodResult copied = setExporta(ctx, run);
    recorder.compare();

    using Key = std::pair<std::string, std::string>;
    // manual is a part of removed, not an addition to it: five days removed, two of them with
    // origin 'M', give removed 5 and manual 2.
    struct Counts {
        long long added = 0, removed = 0, manual = 0, kept = 0;
    };
    std::map<Key, Counts> counts;
    // A null IDORIGEMANT marks a day that is new, a null IDORIGEMNOV one that is gone. With days 1
    // and 8 before and 8 and 15 after, added is 1, removed is 1, and day 8 is counted as kept by
    // the next query.
    for (const auto& r : ctx.db.select(
                              "SELECT CDFILIAL, CDPERIENTR,"
                              " SUM(CASE WHEN IDORIGEMANT IS NULL THEN 1 ELSE 0 END),"
                              " SUM(CASE WHEN IDORIGEMNOV IS NULL THEN 1 ELSE 0 END),"
                              " SUM(CASE WHEN IDORIGEMNOV IS NULL AND IDORIGEMANT = 'M'"
                              " THEN 1 ELSE 0 END) FROM HISTDIF GROUP BY CDFILIAL, CDPERIENTR")
                             .rows) {
        Counts& c = counts[{r.at(0).toText(), r.at(1).toText()}];
        c.added = r.at(2).toInteger();
        c.removed = r.at(3).toInteger();
        c.manual = r.at(4).toInteger();
    }
    // Kept: there before and after, from the destination's processing date on (the days
    // before it are not the export's).
    for (const auto& r : ctx.db.select(
                              "SELECT A.CDFILIAL, A.CDPERIENTR, COUNT(*) FROM HISTANT A"
                              " JOIN FILIAL F ON F.CDFILIAL = A.CDFILIAL"
                              " JOIN CALECOMP C ON C.CDFILIAL = A.CDFILIAL"
                              " AND C.CDPERIENTR = A.CDPERIENTR AND C.DTENTREGA = A.DTENTREGA"
                              " WHERE A.DTENTREGA >= F.DTPROC GROUP BY A.CDFILIAL, A.CDPERIENTR")
                             .rows)
        counts[{r.at(0).toText(), r.at(1).toText()}].kept = r.at(2).toInteger();

    // The periodicities exported: those the origin has deliveries of in the window.
    ChangeScope originWindow = recorder.scope();
    // Only the branch part of the scope is replaced, so the run's other limits still apply.
    // Reading after the run is sound because setExporta never takes the origin as a destination,
    // so its days are unchanged.
    originWindow.allBranches = false;
    originWindow.branches = {origin};
    originWindow.exceptBranch.clear();
    Params params;
    const std::string window = originWindow.condition(ctx.db.dialect(), "C.", params);
    std::vector<std::pair<std::string, std::string>> periodicities;
    for (const auto& r : ctx.db
                             .select("SELECT DISTINCT C.CDPERIENTR, P.NMPERIENTR FROM CALECOMP C"
                                     " JOIN PERIENTR P ON P.CDPERIENTR = C.CDPERIENTR WHERE "
                                         + window + " ORDER BY C.CDPERIENTR",
                                     params)
                             .rows)
        periodicities.emplace_back(r.at(0).toText(), r.at(1).toText());

    for (const auto& d : copied->rows) {
        const std::string code = d.at(0).toText();
        for (const auto& [peri, periName] : periodicities) {
            // A pair without an entry gets zeros, so a destination whose processing date lies
            // after the last day still has its rows. Three destinations and two periodicities give
            // six rows.
            const Counts c = counts[{code, peri}];
            out.rows.push_back({code, nameOf(code), peri, periName, exported, c.added,
                                c.removed, c.manual, c.kept, Variant::null()});
        }
    }
    // Left-out branches were added first and are merged in by code here; a stable sort keeps each
    // branch's periodicities in the query's order.
    std::stable_sort(out.rows.begin(), out.rows.end(), [](const auto& a, const auto& b) {
        return a.at(0).toText() < b.at(0).toText();
    });
    args = run;
    return out;
}

} // namespace cmpserver::Internal
