#pragma once

#include "server/rules/call_context.h"

namespace cmpserver::Internal {

// GetHistCaleComp(branch, periodicity): the change batches of that series, latest first.
MethodResult getHistCaleComp(CallContext& ctx, CallArgs& args);
// DesfazCaleComp(batch): puts back the days of the batch as they were before it, refused
// when a later batch (or anything else) changed them since.
MethodResult desfazCaleComp(CallContext& ctx, CallArgs& args);

} // namespace cmpserver::Internal
