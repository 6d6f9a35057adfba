#pragma once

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
void getCaleCompText(CallContext& ctx, CallArgs& args, std::string& out);

} // namespace cmpserver::Internal
