#pragma once

#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "platform/db/params.h"
#include "server/rules/call_context.h"
#include "server/rules/operator_standing.h"

#include <functional>

#include <optional>
#include <string>
#include <vector>

namespace cmpserver::Internal {

struct Branch {
    std::string code;
    std::string name;
    bool rescinded = false;
    hostfw::Date processingDate;
};

struct Periodicity {
    std::string code;
    bool holidayCheck = false; // IDDIANUTIL 'S'
    std::string dayType;       // IDTIPODIA
    std::string holidayRule;   // IDREGRAFERI
};

// A single code as a user may type it: blanks around it dropped, digit codes brought to the
// stored width. Refuses (naming it as `what`) a code that cannot be one: empty, too long, or
// with anything but letters and digits.
std::string normalizeCode(const std::string& text, int width, const char* what);

// A code list argument ("T", "_A_B_", "_"). Malformed lists and codes that cannot be codes are
// BadRequest: lists come from the pick lists, never typed.
struct CodeSelection {
    bool all = false;
    std::vector<std::string> codes; // normalised, without repeats, in the list's order
};
CodeSelection parseCodeSelection(const std::string& text, int width, const char* what);

// True when PARAMGERAL.IDRESTRFILIOPER restricts operators to the branches of FILIOPER.
bool branchesRestricted(CallContext& ctx);

// A condition on the branch column `column` that holds for the branches the operator may use;
// bind it with bindBranchRights. Keeps set-based statements set-based.
std::string branchRightsCondition(CallContext& ctx, const std::string& column);
void bindBranchRights(hostfw::db::Params& params, CallContext& ctx);

std::optional<Branch> findBranch(hostfw::db::Connection& db, const std::string& code);

// What one statement reads of a branch for a call: the branch (nullopt when unknown), whether
// the operator may use it, and its calendar version (nullopt while CALEVERS has no row).
// Rights and version come from one snapshot, so a cached answer is never given on rights
// or data of another moment. The caller's operator row comes with them: a call not judged
// yet is judged on it (NotAdmitted).
struct BranchAccess {
    std::optional<Branch> branch;
    bool mayUse = false;
    std::optional<long long> version;
    std::optional<OperatorStanding> standing; // the caller's, as read with the rest
};
BranchAccess readBranchAccess(CallContext& ctx, const std::string& code);
// The nine columns readBranchAccess reads and their FROM (which names FILIAL F), for a
// statement that reads more in the same snapshot; bind P_CDFILIAL and P_CDOPERADOR.
// branchAccessOf reads them from a row, from column `first` on, as readBranchAccess does.
const std::string& branchAccessColumns();
const std::string& branchAccessFrom();
BranchAccess branchAccessOf(CallContext& ctx, const hostfw::db::RowText& row, int first);
// Refuses a branch the operator may not use (and an unknown one unless allowUnknown).
void requireAccess(CallContext& ctx, const BranchAccess& access, const std::string& code,
                   bool allowUnknown);
bool operatorMayUse(CallContext& ctx, const std::string& branchCode);

// The branch for reading: refused when it is not the operator's. Unknown branches are refused
// too unless allowUnknown, which gives nullopt.
std::optional<Branch> branchForReading(CallContext& ctx, const std::string& code,
                                       bool allowUnknown);
// The branch for a change: refused when unknown, rescinded or not the operator's.
Branch branchForChange(CallContext& ctx, const std::string& code);

std::optional<Periodicity> findPeriodicity(hostfw::db::Connection& db, const std::string& code);
Periodicity requirePeriodicity(hostfw::db::Connection& db, const std::string& code);

// An operator argument must be the signed-in operator.
void requireSignedInOperator(CallContext& ctx, const std::string& operatorArg);

// What a message shows of a text from a request: a short prefix, "..." when cut.
std::string shownPrefix(const std::string& text);

// dd/mm/yyyy, for messages.
std::string shownDate(const hostfw::Date& d);

} // namespace cmpserver::Internal
