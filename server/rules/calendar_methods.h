#pragma once

#include "platform/db/params.h"
#include "server/rules/call_context.h"

#include <optional>
#include <string>
#include <vector>

namespace cmpserver::Internal {

// The calendar screen's reading, recording and removing of delivery days (GetCaleComp is
// calendar_answer.h's).
MethodResult getPesqCaleComp(CallContext& ctx, CallArgs& args);
MethodResult setCaleComp(CallContext& ctx, CallArgs& args);
MethodResult delCaleCompDia(CallContext& ctx, CallArgs& args);
MethodResult delCaleCompMes(CallContext& ctx, CallArgs& args);
MethodResult delCaleCompAno(CallContext& ctx, CallArgs& args);
// Where each day of a year came from and who changed it last, for the calendar's tool tips.
MethodResult getOrigCaleComp(CallContext& ctx, CallArgs& args);

// The four fields of a calendar packet: CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT.
std::vector<hostfw::FieldDef> calendarFields();

// A year as the screens write it: decimal digits, 1 to 9999; nullopt for anything else.
std::optional<int> parseYear(const std::string& text);

// The rows of GetCaleComp: a series' deliveries of one year, by date, in calendarFields().
inline constexpr const char* calendarYearSql =
    "SELECT CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT FROM CALECOMP"
    " WHERE CDFILIAL = :P_CDFILIAL AND CDPERIENTR = :P_CDPERIENTR"
    " AND DTENTREGA >= :P_DTINI AND DTENTREGA <= :P_DTFIM ORDER BY DTENTREGA";
hostfw::db::Params calendarYearParams(const std::string& branch, const std::string& peri,
                                      int year);

} // namespace cmpserver::Internal
