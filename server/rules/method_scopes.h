#pragma once

#include "server/rules/call_context.h"
#include "server/rules/change_scope.h"

#include <string>

namespace cmpserver::Internal {

// What a changing method may touch, read from its arguments before it runs (the checks the
// method makes of them are the same functions, so a bad argument is refused alike).
using ScopeOf = ChangeScope (*)(CallContext&, const CallArgs&);

// The scope function of a changing method; nullptr for a method that changes no calendar.
ScopeOf changeScopeOf(const std::string& method);

ChangeScope exportScope(CallContext& ctx, const CallArgs& args);

} // namespace cmpserver::Internal
