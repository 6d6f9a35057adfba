#pragma once

#include "server/rules/call_context.h"

namespace cmpserver::Internal {

// The export screen: branches with a calendar, the verification of what an export would copy,
// and the export itself.
MethodResult getCaleCompExp(CallContext& ctx, CallArgs& args);
MethodResult getVerifica(CallContext& ctx, CallArgs& args);
MethodResult setExporta(CallContext& ctx, CallArgs& args);

// The text that stands for an argument not given.
inline constexpr const char* notGiven = "\u00a3";

} // namespace cmpserver::Internal
