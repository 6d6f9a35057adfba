#pragma once

#include "server/rules/call_context.h"

namespace cmpserver::Internal {

// CalculaEntregas: replaces the calculated and exported days of a window by the days the
// periodicity's rules give, keeping the days added by hand.
MethodResult calculaEntregas(CallContext& ctx, CallArgs& args);

} // namespace cmpserver::Internal
