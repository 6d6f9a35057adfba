/*
 * Reads and edits the delivery days kept per branch and periodicity in CALECOMP. The writing calls
 * share one order: normalise the codes, lock the branch, read it under that lock, refuse or clip
 * days before its processing date, change the rows, then recompute DTANTPROXENT for the series
 * touched. Edits that come as a delta run through DeltaApplier, and a month or a year is removed
 * through deleteWindow. The reading calls take no branch lock and answer with fields but no rows
 * when branchForReading gives no branch. Bad input and refused days leave as exceptions, not as a
 * result.
 */
#include "server/rules/calendar_methods.h"

#include "platform/core/text.h"
#include "platform/db/connection.h"
#include "platform/db/db_error.h"
#include "server/rules/access.h"
#include "server/rules/branch_lock.h"
#include "server/rules/calendar_store.h"
#include "server/rules/dispatcher.h"
#include "server/rules/packets.h"

#include <algorithm>
#include <map>
#include <set>

namespace cmpserver::Internal {

using hostfw::Date;
using hostfw::db::Params;


std::optional<int> parseYear(const std::string& text)
{
    const std::string t = hostfw::trim(text);
    // The length and digit tests come before std::stoi, which would accept a sign or trailing
    // letters and throws on a number too large. So "2024" passes, while "-5", "20a4" and "02024"
    // give nullopt.
    if (t.empty() || t.size() > 4
        || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int year = std::stoi(t);
    // Four digits cannot exceed 9999, so what this turns away in practice is zero, from "0" to
    // "0000".
    if (year < 1 || year > 9999)
        return std::nullopt;
    return year;
}

namespace {

// "MM/YYYY" (the month may have one digit).
std::optional<Date> parseMonth(const std::string& text)
{
    const std::string t = hostfw::trim(text);
    const auto slash = t.find('/');
    // The slash may stand at index 1 or 2: "3/2024" and "03/2024" pass, "/2024" and "003/2024" do
    // not. That also keeps the std::stoi on the month below to one or two digits.
    if (slash == std::string::npos || slash == 0 || slash > 2)
        return std::nullopt;
    const std::string mm = t.substr(0, slash);
    if (!std::all_of(mm.begin(), mm.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // The rest after the first slash must be a year by itself, so "1/2/2024" fails here on
    // "2/2024".
    const auto year = parseYear(t.substr(slash + 1));
    const int month = std::stoi(mm);
    if (!year || month < 1 || month > 12)
        return std::nullopt;
    // The first day stands for the month; delCaleCompMes derives the last one from it.
    return Date(*year, month, 1);
}

std::string seriesText(const std::string& branch, const std::string& periodicity)
{
    return "filial " + branch + ", periodicidade " + periodicity;
}

void refuseBeforeProcessing(const Branch& b, Date day)
{
    // The comparison is strict: the processing date itself may still be changed.
    if (day < b.processingDate)
        throw Refusal(RefusalReason::BeforeProcessingDate,
                      "O dia " + shownDate(day) + " é anterior à data de processamento ("
                      + shownDate(b.processingDate) + ") da filial " + b.code + ".");
}

// Removes the days of [first, last] from the later of first, the given processing date and
// the branch's own; refused when nothing of the window is left.
void deleteWindow(CallContext& ctx, CallArgs& args, Date first, Date last,
                  const std::string& windowText)
{
    const std::string branchCode = normalizeCode(args.text(0), 4, "filial");
    const std::string periCode = normalizeCode(args.text(1), 2, "periodicidade");
    // The lock comes before the branch is read, so the processing date that bounds the delete is
    // read under it.
    lockBranches(ctx.db, {branchCode});
    const Branch branch = branchForChange(ctx, branchCode);
    requirePeriodicity(ctx.db, periCode);
    // For March 2024 with a given date of 10 March and a processing date of 15 March, the days
    // from the 15th to the 31st go and the earlier ones stay. With a processing date of 2 April
    // nothing of the month is left and the call is refused.
    const Date from = std::max({first, args.date(2), branch.processingDate});
    // As first is never after last, only the given date or the processing date can cause this, so
    // the message shows the later of those two.
    if (from > last)
        throw Refusal(RefusalReason::BeforeProcessingDate,
                      windowText + " é anterior à data de processamento ("
                      + shownDate(std::max(args.date(2), branch.processingDate))
                      + ") da filial " + branch.code + ".");
    deleteDays(ctx.db, branchCode, periCode, from, last);
    // Runs after the delete, because the last day kept before the window still carries a
    // DTANTPROXENT worked out from a day that is now gone.
    recomputeNextDelivery(ctx.db, branchCode, periCode);
    args.setText(0, branchCode);
    args.setText(1, periCode);
}

// The delta's own checks and the rules of one series, read once per series.
class DeltaApplier {
public:
    DeltaApplier(CallContext& ctx, const hostfw::Delta& delta) : m_ctx(ctx), m_delta(delta)
    {
        // The three key columns are looked up once, by name, so the delta may order its fields
        // freely. A missing one throws before anything is locked.
        m_branch = column("CDFILIAL");
        m_peri = column("CDPERIENTR");
        m_day = column("DTENTREGA");
    }

    // Makes two passes over the changes: the first gathers the branches to lock, the second
    // applies the changes in the delta's order. Order matters: deleting a day and then inserting
    // it works, while the reverse is refused as already there.
    void apply()
    {
        std::vector<std::string> branches;
        for (const auto& change : m_delta.changes) {
            branches.push_back(key(change.row).branch);
            // An update can move a day from one branch to another, so the old branch needs its
            // lock as well.
            if (change.op == hostfw::Delta::Op::Update)
                branches.push_back(key(change.old).branch);
        }
        // One call locks the branches of the whole delta before any of them is read or written.
        // The list may name a branch more than once.
        lockBranches(m_ctx.db, std::move(branches));
        for (const auto& change : m_delta.changes) {
            switch (change.op) {
            case hostfw::Delta::Op::Insert:
                add(key(change.row));
                break;
            case hostfw::Delta::Op::Delete:
                remove(key(change.row));
                break;
            case hostfw::Delta::Op::Update: {
                // Only the key means anything here (DTANTPROXENT is the server's): a moved day
                // is the old one removed and the new one added by hand.
                const Key before = key(change.old);
                const Key after = key(change.row);
                // An update that leaves the key alone writes nothing and does not mark its series
                // as touched.
                if (before != after) {
                    remove(before);
                    add(after);
                }
                break;
            }
            }
        }
        // Left until the changes are done, so ten days added to one series cost one recompute
        // instead of ten.
        for (const auto& [branch, peri] : m_touched)
            recomputeNextDelivery(m_ctx.db, branch, peri);
    }

private:
    // Holds normalised codes and a parsed date, so two spellings of the same code compare equal
    // and do not look like a moved day.
    struct Key {
        std::string branch;
        std::string peri;
        Date day;
        bool operator==(const Key&) const = default;
    };
    struct Series {
        Branch branch;
        Periodicity peri;
    };

    int column(const char* name) const
    {
        const int i = m_delta.fieldIndex(name);
        if (i < 0)
            throw BadRequest(std::string("O delta não tem o campo ") + name + ".");
        return i;
    }

    // Called in both passes of apply. The first pass runs before the lock, so a malformed row
    // anywhere in the delta is rejected before the first write.
    Key key(const hostfw::Row& row) const
    {
        const auto& b = row.at(static_cast<std::size_t>(m_branch));
        const auto& p = row.at(static_cast<std::size_t>(m_peri));
        const auto& d = row.at(static_cast<std::size_t>(m_day));
        if (b.isEmpty() || p.isEmpty() || d.isEmpty())
            throw BadRequest("Linha do delta sem CDFILIAL, CDPERIENTR ou DTENTREGA.");
        Date day;
        try {
            day = d.toDate();
        } catch (const hostfw::Error&) {
            // The delta may declare the field as any type; only a date is one.
            throw BadRequest("Linha do delta com DTENTREGA que não é uma data.");
        }
        return Key{normalizeCode(b.toText(), 4, "filial"),
                   normalizeCode(p.toText(), 2, "periodicidade"), day};
    }

    // Loads the branch and periodicity on the first use of a pair, which in apply is after the
    // lock. The reference returned stays valid while other series are added, since std::map does
    // not move its elements.
    const Series& series(const Key& k)
    {
        const auto id = std::make_pair(k.branch, k.peri);
        auto it = m_series.find(id);
        if (it == m_series.end()) {
            Series s{branchForChange(m_ctx, k.branch), requirePeriodicity(m_ctx.db, k.peri)};
            it = m_series.emplace(id, std::move(s)).first;
        }
        return it->second;
    }

    void add(const Key& k)
    {
        const Series& s = series(k);
        refuseBeforeProcessing(s.branch, k.day);
        // The flag is tested first, so the holiday query runs only for periodicities that ask for
        // the check.
        if (s.peri.holidayCheck && isPurchaseHoliday(m_ctx.db, k.branch, k.day))
            throw Refusal(RefusalReason::Holiday,
                          "Feriado nesta data: " + shownDate(k.day) + " é feriado de compras da"
                          " filial " + k.branch + ".");
        // This check covers the usual duplicate; the catch below covers the one that appears in
        // between, and both give the same refusal.
        if (isDeliveryDay(m_ctx.db, k.branch, k.peri, k.day))
            throw alreadyThere(k);
        try {
            insertDay(m_ctx.db, k.branch, k.peri, k.day, originManual, m_stamp);
        } catch (const hostfw::Error& e) {
            // Another client added the same day between our check and our insert.
            if (hostfw::db::errorKind(e) == hostfw::db::ErrorKind::DuplicateKey)
                throw alreadyThere(k);
            throw;
        }
        m_touched.emplace(k.branch, k.peri);
    }

    void remove(const Key& k)
    {
        // Loading the series also checks the branch and the periodicity. Holidays are not looked
        // at here, so a day that has since become a holiday can still be removed.
        const Series& s = series(k);
        refuseBeforeProcessing(s.branch, k.day);
        // A day someone else has removed already is simply gone.
        deleteDays(m_ctx.db, k.branch, k.peri, k.day, k.day);
        // Marked even if no row was deleted; the recompute then skips rows whose value is already
        // right.
        m_touched.emplace(k.branch, k.peri);
    }

    static Refusal alreadyThere(const Key& k)
    {
        return Refusal(RefusalReason::AlreadyDeliveryDay,
                       "O dia " + shownDate(k.day) + " já é dia de entrega da "
                       + seriesText(k.branch, k.peri) + ".");
    }

    CallContext& m_ctx;
    const hostfw::Delta& m_delta;
    // Initialised from m_ctx, so it has to stay declared after it. One stamp serves the whole
    // delta: the days it adds carry the same operator and time.
    const ChangeStamp m_stamp = changeStampNow(m_ctx.operatorCode);
    int m_branch = -1;
    int m_peri = -1;
    int m_day = -1;
    std::map<std::pair<std::string, std::string>, Series> m_series;
    std::set<std::pair<std::string, std::string>> m_touched;
};

} // namespace

// The order is a contract: appendYearRows pairs these fields by position with the columns of
// calendarYearSql, and readYearRows maps them through columnOf. A change here has to be made there
// too.
std::vector<hostfw::FieldDef> calendarFields()
{
    return {textField("CDFILIAL", 4), textField("CDPERIENTR", 2), dateField("DTENTREGA"),
            dateField("DTANTPROXENT")};
}

// The names match the placeholders of calendarYearSql and of the joined statement in readYearRows,
// which adds the operator's code. Both ends of the year are included.
hostfw::db::Params calendarYearParams(const std::string& branch, const std::string& peri,
                                      int year)
{
    return Params()
        .set("P_CDFILIAL", branch)
        .set("P_CDPERIENTR", peri)
        .set("P_DTINI", Date(year, 1, 1))
        .set("P_DTFIM", Date(year, 12, 31));
}

MethodResult getPesqCaleComp(CallContext& ctx, CallArgs& args)
{
    const std::string branch = normalizeCode(args.text(0), 4, "filial");
    hostfw::DataPacket empty;
    empty.fields = calendarFields();
    if (!branchForReading(ctx, branch, true))
        return empty;
    // Gives at most one row, the earliest day of the first periodicity code, which is enough to
    // tell whether the branch has a calendar and where it starts.
    const auto rows = ctx.db.select(
        "SELECT CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT FROM CALECOMP"
        " WHERE CDFILIAL = :P_CDFILIAL ORDER BY CDPERIENTR, DTENTREGA LIMIT 1",
        Params().set("P_CDFILIAL", branch));
    return typedPacket(calendarFields(), rows);
}

MethodResult setCaleComp(CallContext& ctx, CallArgs& args)
{
    // Counted on the raw JSON, so an oversized delta is turned away before a Delta is built from
    // it. Exactly maxDeltaChanges still passes, and a missing "changes" is left to fromJson to
    // judge.
    const auto changes = args.raw(0).find("changes");
    if (changes != args.raw(0).end() && changes->size() > maxDeltaChanges)
        throw BadRequest("Delta com mais de " + std::to_string(maxDeltaChanges)
                         + " alterações.");
    hostfw::Delta delta;
    try {
        delta = hostfw::Delta::fromJson(args.raw(0));
    } catch (const hostfw::Error& e) {
        throw BadRequest("Delta inválido: " + e.message());
    }
    DeltaApplier(ctx, delta).apply();
    return std::nullopt;
}

MethodResult delCaleCompDia(CallContext& ctx, CallArgs& args)
{
    const std::string branchCode = normalizeCode(args.text(0), 4, "filial");
    const std::string periCode = normalizeCode(args.text(1), 2, "periodicidade");
    const Date day = args.date(2);
    lockBranches(ctx.db, {branchCode});
    const Branch branch = branchForChange(ctx, branchCode);
    requirePeriodicity(ctx.db, periCode);
    // A single day before the processing date is refused outright, where deleteWindow would clip
    // its range. A day that is simply not in the calendar is no error: the delete finds nothing.
    refuseBeforeProcessing(branch, day);
    deleteDays(ctx.db, branchCode, periCode, day, day);
    recomputeNextDelivery(ctx.db, branchCode, periCode);
    args.setText(0, branchCode);
    args.setText(1, periCode);
    args.setDate(2, day);
    return std::nullopt;
}

MethodResult delCaleCompMes(CallContext& ctx, CallArgs& args)
{
    // Parsed before deleteWindow, so a bad month fails without taking a lock.
    const auto month = parseMonth(args.text(3));
    if (!month)
        throw BadRequest("Mês inválido: '" + shownPrefix(args.text(3))
                         + "' (esperado MM/AAAA).");
    const std::string monthText = month->format("mm/yyyy");
    deleteWindow(ctx, args, *month, month->lastOfMonth(), "O mês " + monthText);
    args.setText(3, monthText);
    return std::nullopt;
}

MethodResult delCaleCompAno(CallContext& ctx, CallArgs& args)
{
    const auto year = parseYear(args.text(3));
    if (!year)
        throw BadRequest("Ano inválido: '" + shownPrefix(args.text(3)) + "'.");
    deleteWindow(ctx, args, Date(*year, 1, 1), Date(*year, 12, 31),
                 "O ano " + std::to_string(*year));
    // Writes back the date as the caller gave it, not the later start deleteWindow may have used.
    args.setDate(2, args.date(2));
    // The year goes back as a plain number: "0024" returns as "24".
    args.setText(3, std::to_string(*year));
    return std::nullopt;
}

MethodResult getOrigCaleComp(CallContext& ctx, CallArgs& args)
{
    // Unlike GetCaleComp nobody types into this one: a year that is none is an error.
    const auto year = parseYear(args.text(2));
    if (!year)
        throw BadRequest("Ano inválido: '" + shownPrefix(args.text(2)) + "'.");
    const std::string branch = normalizeCode(args.text(0), 4, "filial");
    const std::string peri = normalizeCode(args.text(1), 2, "periodicidade");
    hostfw::DataPacket result;
    result.fields = {dateField("DTENTREGA"),       textField("IDORIGEM", 1),
                     dateField("DTORIGEM"),        textField("CDFILIORIG", 4),
                     textField("CDOPERULTALT", 10), dateTimeField("DTULTALT")};
    // The year has been judged by now, so a bad year is an error even for an unknown branch. This
    // early return leaves the caller's codes as they came; they are written back normalised only
    // further down.
    if (!branchForReading(ctx, branch, true))
        return result;
    const auto rows = ctx.db.select(
        "SELECT DTENTREGA, IDORIGEM, DTORIGEM, CDFILIORIG, CDOPERULTALT, DTULTALT FROM CALECOMP"
        " WHERE CDFILIAL = :P_CDFILIAL AND CDPERIENTR = :P_CDPERIENTR"
        " AND DTENTREGA >= :P_DTINI AND DTENTREGA <= :P_DTFIM ORDER BY DTENTREGA",
        Params()
            .set("P_CDFILIAL", branch)
            .set("P_CDPERIENTR", peri)
            .set("P_DTINI", Date(*year, 1, 1))
            .set("P_DTFIM", Date(*year, 12, 31)));
    args.setText(0, branch);
    args.setText(1, peri);
    return typedPacket(std::move(result.fields), rows);
}

} // namespace cmpserver::Internal
