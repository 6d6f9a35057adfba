#pragma once

#include <string>
#include <vector>

namespace cmpserver {

// Why the rules turned a call down: each refusal carries one, answered beside its message as
// {"code": "refused", "reason": "<name>"} so that a program need not read the Portuguese text.
// The names are stable: a name is never renamed or reused for another rule; a new rule gets
// a new name.
enum class RefusalReason {
    BranchCodeInvalid,
    PeriodicityCodeInvalid,
    BranchUnknown,
    NoBranchAccess,
    BranchRescinded,
    PeriodicityUnknown,
    OperatorMismatch,
    BeforeProcessingDate,
    Holiday,
    AlreadyDeliveryDay,
    DatesReversed,
    ArgumentForm,
    GroupingUnknown,
    NothingToExport,
    NoDestination,
    HolidayRuleInvalid,
    MonthsInvalid,
    BeyondYear9999,
    DayTypeInvalid,
    RecurringWholeYear,
    NoDeliveryDays,
    BatchNotFound,
    BatchEmpty,
    LaterBatch,
    BatchUndone,
    DayChangedLater,
};

struct RefusalReasonInfo {
    RefusalReason reason;
    const char* name;        // as answered
    const char* description; // what the rule is, for the reader of the catalogue
};

// Every reason, once each, in the order docs/protocol.md lists them.
const std::vector<RefusalReasonInfo>& refusalReasons();

// The answered name of a reason.
const char* refusalReasonName(RefusalReason reason);

} // namespace cmpserver
