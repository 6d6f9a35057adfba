/*
 * Works out from a call's arguments what part of the calendar the change covers, as a ChangeScope:
 * branch and periodicity pairs for most calls, or a date window with branches and periodicities
 * for an export. Arguments are read by position, and the database is only queried, for the series
 * of a batch or the members of a grouping.
 */
#include "server/rules/method_scopes.h"

#include "platform/core/text.h"
#include "platform/data/packet.h"
#include "platform/db/connection.h"
#include "server/rules/access.h"
#include "server/rules/history_methods.h"

#include <set>

namespace cmpserver::Internal {

ChangeScope oneSeries(CallContext&, const CallArgs& args)
{
    ChangeScope scope;
    scope.series.emplace_back(normalizeCode(args.text(0), 4, "filial"),
                              normalizeCode(args.text(1), 2, "periodicidade"));
    return scope;
}

// A row the method would refuse is left out: the call then fails whole and nothing is
// recorded.
ChangeScope deltaSeries(CallContext&, const CallArgs& args)
{
    // A set, so that many days of one series give a single pair.
    std::set<ChangeScope::Series> series;
    try {
        const hostfw::Delta delta = hostfw::Delta::fromJson(args.raw(0));
        const int b = delta.fieldIndex("CDFILIAL");
        const int p = delta.fieldIndex("CDPERIENTR");
        auto add = [&](const hostfw::Row& row) {
            // A negative index means the delta lacks the column. With the columns at 0 and 3, a
            // row needs at least four cells.
            if (b < 0 || p < 0 || row.size() <= static_cast<std::size_t>(std::max(b, p)))
                return;
            // Caught per row, so one bad code does not lose the other rows; the outer catch covers
            // a delta that cannot be read at all.
            try {
                series.emplace(normalizeCode(row[b].toText(), 4, "filial"),
                               normalizeCode(row[p].toText(), 2, "periodicidade"));
            } catch (const std::exception&) {
            }
        };
        for (const auto& change : delta.changes) {
            add(change.row);
            // An update may move a day to another branch or periodicity, so the series of the old
            // row is touched too.
            if (change.op == hostfw::Delta::Op::Update)
                add(change.old);
        }
    } catch (const std::exception&) {
    }
    ChangeScope scope;
    scope.series.assign(series.begin(), series.end());
    return scope;
}

ChangeScope undoSeries(CallContext& ctx, const CallArgs& args)
{
    ChangeScope scope;
    // Set before the range check, so the scope carries the requested number even when it has no
    // series.
    scope.undoes = args.integer(0);
    // No batch has it: the undo says it is not found.
    if (!mayBeBatch(ctx.db, *scope.undoes))
        return scope;
    const auto rows = ctx.db.select("SELECT CDFILIAL, CDPERIENTR FROM CALEHISTSERIE"
                                    " WHERE NRLOTE = :P_NRLOTE ORDER BY CDFILIAL, CDPERIENTR",
                                    hostfw::db::Params().set("P_NRLOTE", *scope.undoes));
    for (const auto& r : rows.rows)
        scope.series.emplace_back(r.at(0).toText(), r.at(1).toText());
    return scope;
}

ChangeScope calculatedSeries(CallContext& ctx, const CallArgs& args)
{
    ChangeScope scope = oneSeries(ctx, args);
    scope.toldByMethod = true;
    return scope;
}

ChangeScope exportScope(CallContext& ctx, const CallArgs& args)
{
    requireSignedInOperator(ctx, args.text(7));
    ChangeScope scope;
    scope.window = true;
    // Only set apart here: the branches gathered below may still contain it.
    scope.exceptBranch = normalizeCode(args.text(0), 4, "filial");
    const CodeSelection peri = parseCodeSelection(args.text(1), 2, "periodicidades");
    // An empty list is what `all` leaves, so a selection with no codes gets the entry "--" to stay
    // distinct from it.
    if (!peri.all)
        scope.periodicities = peri.codes.empty() ? std::vector<std::string>{"--"} : peri.codes;
    scope.first = args.date(4);
    scope.last = args.date(5);
    // With "T" the destinations come from the grouping in argument 6, a blank one meaning every
    // branch, and argument 2 is not read.
    if (hostfw::trim(args.text(3)) == "T") {
        const std::string group = hostfw::Ajusta(hostfw::trim(args.text(6)), 10);
        if (group.empty()) {
            scope.allBranches = true;
        } else {
            for (const auto& r :
                 ctx.db
                     .select("SELECT CDFILIAL FROM FILIGRUPFILI WHERE CDGRUPFILI = :P_GRUPO",
                             hostfw::db::Params().set("P_GRUPO", group))
                     .rows)
                scope.branches.push_back(r.at(0).toText());
        }
        return scope;
    }
    const CodeSelection dest = parseCodeSelection(args.text(2), 4, "filiais de destino");
    scope.allBranches = dest.all;
    scope.branches = dest.codes;
    return scope;
}

} // namespace cmpserver::Internal
