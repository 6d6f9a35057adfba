#pragma once

#include "server/rules/call_context.h"

namespace cmpserver::Internal {

// GetPrevExporta, with SetExporta's arguments: what that export would do, per destination and
// periodicity (days added, removed, manual ones among them, kept), and the destinations it
// leaves out or refuses. The export itself runs inside the call's transaction, which the
// dispatcher never commits, so the figures are those of the run.
MethodResult getPrevExporta(CallContext& ctx, CallArgs& args);

} // namespace cmpserver::Internal
