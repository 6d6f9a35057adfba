#pragma once

#include "server/rules/call_context.h"

#include <string>

namespace cmpserver::Internal {

// GetCaleComp answered as its packet's JSON text (the bytes appendPacketJson writes for
// getCaleComp's packet), written from the columns as the engine gives them. Through
// ctx.answers when set: the branch's version is read with the operator's rights in one
// statement of the call's read transaction, and an answer kept under that version is given
// without reading the rows.
void getCaleCompText(CallContext& ctx, CallArgs& args, std::string& out);

} // namespace cmpserver::Internal
