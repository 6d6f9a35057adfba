#pragma once

#include "server/rules/call_context.h"

#include <nlohmann/json.hpp>

#include <string>

namespace hostfw::db {
class ConnectionPool;
}

namespace cmpserver::test {

// GetCaleComp the slow, plain way: the year's rows read into a typed packet of
// calendarFields(), with the same rules (no year: no rows; codes normalized; the branch read
// with the operator's rights). The server answers from its answer writer instead; this is
// what that writer's bytes are compared with.
Internal::MethodResult getCaleCompPacket(Internal::CallContext& ctx, Internal::CallArgs& args);

// The whole answer to GetCaleComp(args) by `op` as the transport would send it, made by
// getCaleCompPacket in a read transaction of its own: {"args","data","message","ok"}, or a
// refusal's {"code":"refused","message","ok","reason"}, dumped with invalid UTF-8 replaced.
std::string referenceGetCaleCompAnswer(hostfw::db::ConnectionPool& pool, const std::string& op,
                                       const nlohmann::json& args);

} // namespace cmpserver::test
