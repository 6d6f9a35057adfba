#pragma once

#include "server/rules/call_context.h"
#include "server/rules/change_scope.h"

namespace cmpserver::Internal {

// The history scopes of the changing methods (MethodDescriptor::history), read from the
// arguments before the method runs.

// The branch and periodicity of the first two arguments: the day, month and year removals.
ChangeScope oneSeries(CallContext& ctx, const CallArgs& args);
// The same series, for the calculation, which says what it writes before it writes it.
ChangeScope calculatedSeries(CallContext& ctx, const CallArgs& args);
// The series of the rows of SetCaleComp's delta.
ChangeScope deltaSeries(CallContext& ctx, const CallArgs& args);
// The series of the batch an undo restores.
ChangeScope undoSeries(CallContext& ctx, const CallArgs& args);
// The window, periodicities and destinations of SetExporta.
ChangeScope exportScope(CallContext& ctx, const CallArgs& args);

} // namespace cmpserver::Internal
