#pragma once

#include "server/rules/call_context.h"

namespace cmpserver::Internal {

// Groupings and the branches an operator may pick, for the pick lists of the listing and
// export screens.
MethodResult getAgruFili(CallContext& ctx, CallArgs& args);
MethodResult getFiliAgrupFili(CallContext& ctx, CallArgs& args);
MethodResult getFiliAgrupFiliOper(CallContext& ctx, CallArgs& args);
MethodResult getFilial(CallContext& ctx, CallArgs& args);

// Reference data for programs: every periodicity with its rules, and the processing date and
// rescinded flag of one branch (the processing date CalculaEntregas and DelCaleCompMes/Ano take).
MethodResult getPeriEntr(CallContext& ctx, CallArgs& args);
MethodResult getFilialProc(CallContext& ctx, CallArgs& args);

} // namespace cmpserver::Internal
