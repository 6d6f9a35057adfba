#pragma once

#include "platform/db/connection.h"
#include "server/rules/call_context.h"

#include <string>

namespace cmpserver::Internal {

// GetCaleComp: a series' deliveries of one year (calendarYearSql), answered as the JSON text of
// their packet of calendarFields() (the bytes appendPacketJson writes of it), written from the
// columns as the engine gives them. No year (the screen asks at every keystroke), an unknown
// branch: no rows and no message. Through
// ctx.answers when set: the branch's version is read with the operator's rights in one
// statement of the call's read transaction, and an answer kept under that version is given
// without reading the rows.
//
// On PostgreSQL read in one statement each, without a transaction: the access row alone
// first when the cache may answer, else (and on a miss) the access row and the year's rows
// together. On SQLite in the caller's read transaction: the access row, then the rows. With
// ctx.trusted, the checked answer is left there too, under the operator.
//
// On SQLite with ctx.answers enabled, each checked answer is also left with the connection,
// under the connection's change mark read in the same snapshot: keptCaleCompText gives it
// again, before any transaction, while a fresh mark is the same (no commit anywhere since),
// judging the caller on the operator's standing read with it.
void getCaleCompText(CallContext& ctx, CallArgs& args, std::string& out);
bool keptCaleCompText(CallContext& ctx, CallArgs& args, std::string& out);
// Whether getCaleCompText runs without a transaction around it on that engine.
bool runsWithoutTransaction(hostfw::db::Engine engine);

// The key of an operator's GetCaleComp answer among the trusted ones (normalised codes).
std::string trustedCaleCompKey(const std::string& operatorCode, const std::string& branch,
                               const std::string& peri, int year);

} // namespace cmpserver::Internal
