#pragma once

#include "platform/core/date.h"
#include "server/rules/call_context.h"

#include <string>
#include <vector>

namespace hostfw::db {
class Connection;
}

namespace cmpserver::Internal {

// The day by which a delivery must be ordered: the delivery day less the periodicity's lead
// time (PERIENTR.QTDIASANTEC) in working days of the branch, counted back from the day before
// the delivery. A working day is neither a Saturday, a Sunday nor a purchase holiday of the
// branch (FERICOMP). Every reader of deadlines (the calls, the feeds) takes them from here.
struct OrderDeadline {
    hostfw::Date delivery;
    hostfw::Date deadline;
    // Earlier than the branch's processing date or than today: too late to order in time.
    bool overdue = false;
};

// A delivery day of a branch and the lead time of its periodicity, in working days.
struct DeadlineAsked {
    hostfw::Date delivery;
    int leadDays = 0;
};

// The deadlines of a branch's delivery days, one per day in the order given; a lead time of 0
// (not used) or a count that would go back past year 1 gives none (deadline not valid). The
// branch's holidays are read in one statement for the span all the days need (again, a year
// at a time, only when holidays fill more than that span).
std::vector<OrderDeadline> orderDeadlines(hostfw::db::Connection& db, const std::string& branch,
                                          const std::vector<DeadlineAsked>& days,
                                          hostfw::Date processingDate, hostfw::Date today);

// GetPrazCaleComp(branches, periodicities, from, to): the deadline of every delivery day in
// [from, to] of the listed branches the operator may use and of the periodicities with a lead
// time.
MethodResult getPrazCaleComp(CallContext& ctx, CallArgs& args);

} // namespace cmpserver::Internal
