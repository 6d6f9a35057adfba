#include "server/rules/order_deadlines.h"

#include "platform/db/connection.h"
#include "server/rules/access.h"
#include "server/rules/calendar_store.h"
#include "server/rules/dispatcher.h"
#include "server/rules/packets.h"

#include <algorithm>
#include <set>

namespace cmpserver::Internal {

using hostfw::Date;
using hostfw::db::Params;

namespace {

// The longest range one call reads: ten years of days.
constexpr long kMaxRangeDays = 3660;

// The branch's purchase holidays, read by spans as the counting reaches back.
class WorkingDays {
public:
    WorkingDays(hostfw::db::Connection& db, const std::string& branch) : m_db(db), m_branch(branch)
    {
    }

    // Reads [from, to] once; later spans reach back from there.
    void load(Date from, Date to)
    {
        m_from = from;
        read(from, to);
    }

    bool working(Date d)
    {
        while (d < m_from && m_from.serial() > 0) {
            // Holidays outnumbered the margin: a year more, before what is known.
            const Date to = m_from.addDays(-1);
            m_from = Date::fromSerial(std::max(0L, to.serial() - 365));
            read(m_from, to);
        }
        const int weekday = d.weekday(); // 1 Sunday, 7 Saturday
        return weekday != 1 && weekday != 7 && m_holidays.count(d.serial()) == 0;
    }

private:
    void read(Date from, Date to)
    {
        for (const Date d : purchaseHolidays(m_db, m_branch, from, to))
            m_holidays.insert(d.serial());
    }

    hostfw::db::Connection& m_db;
    std::string m_branch;
    Date m_from;
    std::set<long> m_holidays;
};

// "column IN (:P_x0, ...)" with the codes bound; "1 = 1" for every code, "1 = 0" for none.
std::string codeCondition(const std::string& column, const std::string& prefix,
                          const CodeSelection& selection, Params& params)
{
    if (selection.all)
        return "1 = 1";
    if (selection.codes.empty())
        return "1 = 0";
    std::string sql = column + " IN (";
    for (std::size_t i = 0; i < selection.codes.size(); ++i) {
        const std::string name = prefix + std::to_string(i);
        sql += (i ? ", :" : ":") + name;
        params.set(name, selection.codes[i]);
    }
    return sql + ")";
}

} // namespace

std::vector<OrderDeadline> orderDeadlines(hostfw::db::Connection& db, const std::string& branch,
                                          const std::vector<DeadlineAsked>& days,
                                          Date processingDate, Date today)
{
    std::vector<OrderDeadline> out;
    out.reserve(days.size());
    // The span the counts need: from the earliest delivery less room for its lead time's
    // weekends and a few holidays, to the day before the latest.
    long from = -1;
    long to = -1;
    for (const DeadlineAsked& d : days) {
        if (d.leadDays <= 0)
            continue;
        const long start = std::max(0L, d.delivery.serial() - (2L * d.leadDays + 14));
        from = from < 0 ? start : std::min(from, start);
        to = std::max(to, d.delivery.serial() - 1);
    }
    WorkingDays calendar(db, branch);
    if (from >= 0)
        calendar.load(Date::fromSerial(from), Date::fromSerial(std::max(from, to)));
    for (const DeadlineAsked& asked : days) {
        OrderDeadline d{asked.delivery, Date(), false};
        Date day = asked.delivery;
        int left = std::max(asked.leadDays, 0);
        while (left > 0 && day.serial() > 0) {
            day = day.addDays(-1);
            if (calendar.working(day))
                --left;
        }
        if (asked.leadDays > 0 && left == 0) {
            d.deadline = day;
            d.overdue = day < processingDate || day < today;
        }
        out.push_back(d);
    }
    return out;
}

MethodResult getPrazCaleComp(CallContext& ctx, CallArgs& args)
{
    const CodeSelection branches = parseCodeSelection(args.text(0), 4, "filiais");
    const CodeSelection periodicities = parseCodeSelection(args.text(1), 2, "periodicidades");
    const Date from = args.date(2);
    const Date to = args.date(3);
    if (from > to)
        throw Refusal(RefusalReason::DatesReversed,
                      "A data inicial (" + shownDate(from) + ") é posterior à data final ("
                          + shownDate(to) + ").");
    if (to.serial() - from.serial() >= kMaxRangeDays)
        throw BadRequest("Período longo demais: no máximo " + std::to_string(kMaxRangeDays)
                         + " dias por chamada.");

    hostfw::DataPacket result;
    result.fields = {textField("CDFILIAL", 4),  textField("CDPERIENTR", 2),
                     dateField("DTENTREGA"),    integerField("QTDIASANTEC"),
                     dateField("DTPEDIDO"),     textField("IDVENCIDO", 1)};
    Params params;
    params.set("P_DTINI", from).set("P_DTFIM", to);
    bindBranchRights(params, ctx);
    // Only the series with a lead time; the branches the operator may not use are left out,
    // as an answer of all branches leaves them out.
    const auto rows = ctx.db.select(
        "SELECT C.CDFILIAL, C.CDPERIENTR, C.DTENTREGA, P.QTDIASANTEC, F.DTPROC"
        " FROM CALECOMP C JOIN PERIENTR P ON P.CDPERIENTR = C.CDPERIENTR"
        " JOIN FILIAL F ON F.CDFILIAL = C.CDFILIAL"
        " WHERE P.QTDIASANTEC > 0 AND C.DTENTREGA BETWEEN :P_DTINI AND :P_DTFIM"
        " AND " + codeCondition("C.CDFILIAL", "P_CDFILIAL", branches, params)
            + " AND " + codeCondition("C.CDPERIENTR", "P_CDPERIENTR", periodicities, params)
            + " AND " + branchRightsCondition(ctx, "C.CDFILIAL")
            + " ORDER BY C.CDFILIAL, C.CDPERIENTR, C.DTENTREGA",
        params);

    const Date today = Date::today();
    // Branch by branch, so that each reads its holidays once for all its periodicities.
    std::size_t at = 0;
    while (at < rows.rows.size()) {
        const std::size_t begin = at;
        const std::string branch = rows.rows[at].at(0).toText();
        const Date processing =
            rows.rows[at].at(4).isEmpty() ? Date() : rows.rows[at].at(4).toDate();
        std::vector<DeadlineAsked> asked;
        for (; at < rows.rows.size() && rows.rows[at].at(0).toText() == branch; ++at)
            asked.push_back({rows.rows[at].at(2).toDate(),
                             static_cast<int>(rows.rows[at].at(3).toInteger())});
        const std::vector<OrderDeadline> deadlines =
            orderDeadlines(ctx.db, branch, asked, processing, today);
        for (std::size_t i = 0; i < deadlines.size(); ++i) {
            const auto& r = rows.rows[begin + i];
            const OrderDeadline& d = deadlines[i];
            hostfw::Row row{branch, r.at(1).toText(), d.delivery, asked[i].leadDays};
            row.push_back(d.deadline.valid() ? hostfw::Variant(d.deadline)
                                             : hostfw::Variant::null());
            row.push_back(d.deadline.valid() ? hostfw::Variant(d.overdue ? "S" : "N")
                                             : hostfw::Variant::null());
            result.rows.push_back(std::move(row));
        }
    }
    return typedPacket(std::move(result.fields), result);
}

} // namespace cmpserver::Internal
