/*
 * Produces a GetCaleComp answer in two steps: one function reads the year's rows into a packet,
 * the other gives it a pooled connection, a read transaction and wrapped arguments, then turns the
 * packet or a refusal into JSON text. That text is meant for comparison byte by byte, so key order
 * and spacing matter.
 */
#include "tests/support/calendar_reference.h"

#include "platform/db/connection.h"
#include "platform/db/connection_pool.h"
#include "server/rules/access.h"
#include "server/rules/calendar_methods.h"
#include "server/rules/packets.h"

namespace cmpserver::test {

Internal::MethodResult getCaleCompPacket(Internal::CallContext& ctx, Internal::CallArgs& args)
{
    using namespace Internal;
    hostfw::DataPacket empty;
    empty.fields = calendarFields();
    // The year is judged first: without one the codes are not normalized and the branch is not
    // looked up.
    const auto year = parseYear(args.text(2));
    if (!year)
        return empty;
    const std::string branch = normalizeCode(args.text(0), 4, "filial");
    const std::string peri = normalizeCode(args.text(1), 2, "periodicidade");
    if (!branchForReading(ctx, branch, true))
        return empty;
    const auto rows = ctx.db.select(calendarYearSql, calendarYearParams(branch, peri, *year));
    return typedPacket(calendarFields(), rows);
}

std::string referenceGetCaleCompAnswer(hostfw::db::ConnectionPool& pool, const std::string& op,
                                       const nlohmann::json& args)
{
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    auto lease = pool.acquire();
    hostfw::db::Transaction tx(*lease, hostfw::db::Transaction::Kind::Read);
    Internal::CallContext ctx{*lease, op, std::nullopt};
    Internal::CallArgs callArgs(args);
    nlohmann::json answer;
    try {
        const Internal::MethodResult packet = getCaleCompPacket(ctx, callArgs);
        answer = {{"ok", true},
                  {"message", ""},
                  {"data", packet ? packet->toJson() : nlohmann::json(nullptr)},
                  {"args", callArgs.all()}};
    } catch (const Internal::Refusal& r) {
        answer = {{"ok", false},
                  {"message", r.message()},
                  {"code", "refused"},
                  {"reason", refusalReasonName(r.reason())}};
    }
    // A refusal was caught above, so it commits too; another exception skips this line and reaches
    // the caller.
    tx.commit();
    // The json type sorts object keys, so "args" comes first whatever the order above; -1 keeps
    // the text on one line.
    return answer.dump(-1, ' ', false, replace);
}

} // namespace cmpserver::test
