#pragma once

#include "server/rules/call_context.h"

namespace cmpserver::Internal {

// The calendar screen's reading, recording and removing of delivery days.
MethodResult getCaleComp(CallContext& ctx, CallArgs& args);
MethodResult getPesqCaleComp(CallContext& ctx, CallArgs& args);
MethodResult setCaleComp(CallContext& ctx, CallArgs& args);
MethodResult delCaleCompDia(CallContext& ctx, CallArgs& args);
MethodResult delCaleCompMes(CallContext& ctx, CallArgs& args);
MethodResult delCaleCompAno(CallContext& ctx, CallArgs& args);
// Where each day of a year came from and who changed it last, for the calendar's tool tips.
MethodResult getOrigCaleComp(CallContext& ctx, CallArgs& args);

// The four fields of a calendar packet: CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT.
std::vector<hostfw::FieldDef> calendarFields();

} // namespace cmpserver::Internal
