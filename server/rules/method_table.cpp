/*
 * Describes each method a client can call as one row of a constant table: its arguments, the
 * function that answers it, where it runs, what its transaction does with its writes, which
 * calendars it may change and which refusals it can give. Compile-time checks over the rows stop
 * the build when one contradicts itself. At run time the table is only read, either whole through
 * a span or one row by name, so it needs no setup and no locking.
 */
#include "server/rules/method_table.h"

#include "server/rules/branch_methods.h"
#include "server/rules/calculate_method.h"
#include "server/rules/calendar_answer.h"
#include "server/rules/calendar_methods.h"
#include "server/rules/export_methods.h"
#include "server/rules/export_preview.h"
#include "server/rules/history_methods.h"
#include "server/rules/method_scopes.h"
#include "server/rules/order_deadlines.h"

namespace cmpserver::Internal {

namespace {

// One-letter kinds keep a signature on one line: args(T, T, D) takes two texts and a date, in that
// order.
constexpr ArgKind T = ArgKind::Text;
constexpr ArgKind D = ArgKind::Date;
constexpr ArgKind I = ArgKind::Integer;

using R = RefusalReason;

// The refusals that come with the arguments most methods share.
constexpr Reasons readsBranch{R::BranchCodeInvalid, R::NoBranchAccess};
// The sets are joined as bits at compile time, so order and repeats don't matter. Here the reasons
// numbered 0 and 3 (bits 1 and 8) gain number 1 (bit 2), giving 11.
constexpr Reasons readsSeries = readsBranch | Reasons{R::PeriodicityCodeInvalid};
// A change of one series: the branch must exist, stand and be before the change.
constexpr Reasons changesSeries =
    readsSeries
    | Reasons{R::BranchUnknown, R::BranchRescinded, R::PeriodicityUnknown, R::BeforeProcessingDate};
// Shared by SetExporta and GetPrevExporta, so the dry run declares the same refusals as the export
// it previews. It builds on readsBranch, not readsSeries, so PeriodicityCodeInvalid is not among
// them.
constexpr Reasons exportsWindow =
    readsBranch
    | Reasons{R::BranchUnknown, R::BranchRescinded, R::PeriodicityUnknown, R::OperatorMismatch,
              R::DatesReversed, R::GroupingUnknown, R::NothingToExport, R::NoDestination,
              R::HolidayRuleInvalid};

// A field left out keeps its default: run on a worker, write nothing, no history, no reasons.
// Designated initializers must follow the order in which MethodDescriptor declares its fields.
// With requiring(2), GetHistCaleComp accepts two to four arguments.
constexpr MethodDescriptor table[] = {
    {.name = "GetCaleComp",
     .signature = args(T, T, T),
     .writeAnswer = &getCaleCompText,
     .keptAnswer = &keptCaleCompText,
     .runs = Runs::WhereItArrives,
     .reasons = readsSeries},
    {.name = "GetPesqCaleComp",
     .signature = args(T),
     .run = &getPesqCaleComp,
     .reasons = readsBranch},
    {.name = "GetOrigCaleComp",
     .signature = args(T, T, T),
     .run = &getOrigCaleComp,
     .runs = Runs::WhereItArrives,
     .reasons = readsSeries},
    {.name = "SetCaleComp",
     .signature = args(ArgKind::Delta),
     .run = &setCaleComp,
     .writes = Writes::Commits,
     .history = &deltaSeries,
     .reasons = changesSeries | Reasons{R::Holiday, R::AlreadyDeliveryDay}},
    {.name = "DelCaleCompDia",
     .signature = args(T, T, D),
     .run = &delCaleCompDia,
     .writes = Writes::Commits,
     .history = &oneSeries,
     .reasons = changesSeries},
    {.name = "DelCaleCompMes",
     .signature = args(T, T, D, T),
     .run = &delCaleCompMes,
     .writes = Writes::Commits,
     .history = &oneSeries,
     .reasons = changesSeries},
    {.name = "DelCaleCompAno",
     .signature = args(T, T, D, T),
     .run = &delCaleCompAno,
     .writes = Writes::Commits,
     .history = &oneSeries,
     .reasons = changesSeries},
    {.name = "CalculaEntregas",
     .signature = args(T, T, D, D, I, T),
     .run = &calculaEntregas,
     .writes = Writes::Commits,
     .history = &calculatedSeries,
     .reasons = changesSeries
                | Reasons{R::HolidayRuleInvalid, R::MonthsInvalid, R::BeyondYear9999,
                          R::DayTypeInvalid, R::RecurringWholeYear, R::NoDeliveryDays}},
    {.name = "GetAgruFili", .signature = args(), .run = &getAgruFili},
    {.name = "GetFiliAgrupFili",
     .signature = args(T, T),
     .run = &getFiliAgrupFili,
     .reasons = Reasons{R::OperatorMismatch}},
    {.name = "GetFilial",
     .signature = args(T),
     .run = &getFilial,
     .reasons = Reasons{R::OperatorMismatch}},
    {.name = "GetFilialProc",
     .signature = args(T),
     .run = &getFilialProc,
     .reasons = readsBranch | Reasons{R::BranchUnknown}},
    {.name = "GetPeriEntr", .signature = args(), .run = &getPeriEntr},
    {.name = "GetCaleCompExp",
     .signature = args(T, T),
     .run = &getCaleCompExp,
     .reasons = readsBranch | Reasons{R::ArgumentForm}},
    {.name = "GetFiliAgrupFiliOper",
     .signature = args(T, T),
     .run = &getFiliAgrupFiliOper,
     .reasons = Reasons{R::OperatorMismatch}},
    {.name = "GetVerifica",
     .signature = args(T, T, D, D),
     .run = &getVerifica,
     .reasons = readsBranch | Reasons{R::BranchUnknown, R::PeriodicityUnknown, R::DatesReversed}},
    {.name = "SetExporta",
     .signature = args(T, T, T, T, D, D, T, T),
     .run = &setExporta,
     .writes = Writes::Commits,
     .history = &exportScope,
     .reasons = exportsWindow},
    {.name = "GetPrevExporta",
     .signature = args(T, T, T, T, D, D, T, T),
     .run = &getPrevExporta,
     .writes = Writes::RolledBack,
     .reasons = exportsWindow},
    {.name = "GetHistCaleComp",
     .signature = args(T, T, I, I).requiring(2),
     .run = &getHistCaleComp,
     .reasons = readsSeries},
    {.name = "DesfazCaleComp",
     .signature = args(I),
     .run = &desfazCaleComp,
     .writes = Writes::Commits,
     .history = &undoSeries,
     .reasons = Reasons{R::BranchUnknown, R::NoBranchAccess, R::BranchRescinded,
                        R::BeforeProcessingDate, R::BatchNotFound, R::BatchEmpty,
                        R::LaterBatch, R::BatchUndone, R::DayChangedLater}},
    {.name = "GetPrazCaleComp",
     .signature = args(T, T, D, D),
     .run = &getPrazCaleComp,
     .reasons = Reasons{R::DatesReversed}},
};

// Each check returns the name of the first row that fails, and an empty name passes. Dropping
// .history from DelCaleCompDia would return that name and stop the build.
static_assert(changeWithoutHistory(table).empty(),
              "a method that changes data must name its history scope (.history)");
// GetPrevExporta writes but rolls back, so changes() is false for it and it must stay without a
// scope, unlike SetExporta.
static_assert(historyWithoutChange(table).empty(),
              "only a method that changes data (Writes::Commits) has a history scope");
// Fails when both pointers are null as well as when both are set. GetCaleComp is the one row that
// uses writeAnswer.
static_assert(answerNotOneWay(table).empty(),
              "a method has either a run function or an answer writer, not both");
// Looks at every kind of write, not just commits, so the rolled-back GetPrevExporta is held to a
// worker too.
static_assert(writerWhereItArrives(table).empty(),
              "a method that writes runs on a worker (Runs::OnWorker)");
// findMethod stops at the first match, so a second row of the same name could never be reached. A
// row with no name fails here as well.
static_assert(nameTwice(table).empty(), "every method has a name of its own");

} // namespace

// The span views a static array, so it stays valid for the whole run of the program.
std::span<const MethodDescriptor> methodTable()
{
    return table;
}

const MethodDescriptor* findMethod(std::string_view name)
{
    // Bound by reference: &m must be the address of the row in the table, since the address of a
    // copy would dangle after the return.
    for (const MethodDescriptor& m : table)
        if (m.name == name)
            return &m;
    // An unknown name is an ordinary result, not an error, so the caller must test the pointer
    // before using it.
    return nullptr;
}

} // namespace cmpserver::Internal
