/*
 * Holds the catalogue that ties each refusal reason to the name sent in answers and to a short
 * description, and finds the name for a reason. Both functions work from the same list, so the
 * published catalogue and the answered names cannot differ.
 */
#include "server/rules/refusal_reasons.h"

#include <stdexcept>

namespace cmpserver {

const std::vector<RefusalReasonInfo>& refusalReasons()
{
    using R = RefusalReason;
    // Built on the first call, which C++ makes thread-safe, and kept until the program ends, so
    // callers may hold the reference. Rows are matched by their reason and not by position, so
    // their order need not follow the enum.
    static const std::vector<RefusalReasonInfo> catalogue{
        {R::BranchCodeInvalid, "branch_code_invalid", "a branch code that cannot be one"},
        {R::PeriodicityCodeInvalid, "periodicity_code_invalid",
         "a periodicity code that cannot be one"},
        {R::BranchUnknown, "branch_unknown", "no branch of that code"},
        {R::NoBranchAccess, "no_branch_access", "the operator may not use the branch"},
        {R::BranchRescinded, "branch_rescinded", "a change to a rescinded branch"},
        {R::PeriodicityUnknown, "periodicity_unknown", "no periodicity of that code"},
        {R::OperatorMismatch, "operator_mismatch",
         "the operator argument is not the signed-in operator"},
        {R::BeforeProcessingDate, "before_processing_date",
         "a change before the branch's processing date"},
        {R::Holiday, "holiday", "adding a purchase holiday where the periodicity forbids it"},
        {R::AlreadyDeliveryDay, "already_delivery_day", "adding a day that is one already"},
        {R::DatesReversed, "dates_reversed", "the first day after the last"},
        {R::ArgumentForm, "argument_form", "the arguments are none of the method's forms"},
        {R::GroupingUnknown, "grouping_unknown", "no grouping of that code"},
        {R::NothingToExport, "nothing_to_export", "the origin has no delivery to copy"},
        {R::NoDestination, "no_destination", "no destination branch is left"},
        {R::HolidayRuleInvalid, "holiday_rule_invalid",
         "the periodicity's holiday rule is none the server knows"},
        {R::MonthsInvalid, "months_invalid", "a number of months outside 1 to 1200"},
        {R::BeyondYear9999, "beyond_year_9999", "a calculation past the year 9999"},
        {R::DayTypeInvalid, "day_type_invalid",
         "the periodicity's day type is none the calculation knows"},
        {R::RecurringWholeYear, "recurring_whole_year",
         "a recurring periodicity calculated for other than a whole year"},
        {R::NoDeliveryDays, "no_delivery_days", "the periodicity has no delivery days"},
        {R::BatchNotFound, "batch_not_found", "no batch of that number"},
        {R::BatchEmpty, "batch_empty", "the batch changed no day"},
        {R::LaterBatch, "later_batch", "a later batch changed the same days"},
        {R::BatchUndone, "batch_undone", "the batch was undone already"},
        {R::DayChangedLater, "day_changed_later",
         "a day of the batch is no longer as the batch left it"},
    };
    return catalogue;
}

// The result points to a string literal, so it outlives the call and must not be freed.
const char* refusalReasonName(RefusalReason reason)
{
    for (const auto& info : refusalReasons()) {
        if (info.reason == reason)
            return info.name;
    }
    // The compiler does not check that the catalogue is complete: a reason added to the enum
    // without a row here compiles and ends in this exception the first time its name is asked for.
    throw std::logic_error("refusal reason missing from the catalogue");
}

} // namespace cmpserver
