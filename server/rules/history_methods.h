#pragma once

#include "server/rules/call_context.h"

#include <string>
#include <utility>
#include <vector>

namespace hostfw {
class Date;
namespace db {
class Connection;
class Dialect;
} // namespace db
} // namespace hostfw

namespace cmpserver::Internal {

// The most batches one page of GetHistCaleComp gives.
inline constexpr long long maxHistoryPage = 500;

// The largest batch number the engine's column holds: PostgreSQL's integer, SQLite's row id.
// A number beyond it names no batch, and must not reach a statement, which would fail on it.
long long largestBatch(const hostfw::db::Connection& db);
// Whether a batch could have that number.
bool mayBeBatch(const hostfw::db::Connection& db, long long number);

// GetHistCaleComp(branch, periodicity[, count[, before]]): the change batches of that
// series, latest first; with a count, a page of at most that many, below the batch `before`
// (0: from the latest), which comes back as where the next page starts (0: none left).
MethodResult getHistCaleComp(CallContext& ctx, CallArgs& args);
// DesfazCaleComp(batch): puts back the days of the batch as they were before it, refused
// when a later batch (or anything else) changed them since.
MethodResult desfazCaleComp(CallContext& ctx, CallArgs& args);

// The statements the two methods read the history with, each named, with their :P_ names
// (P_NRLOTE, P_CDFILIAL, P_CDPERIENTR, P_DATA, P_ANTES, P_LIMITE): for checking their plans.
std::vector<std::pair<std::string, std::string>>
historyStatements(const hostfw::db::Dialect& dialect);

// Removes, in one transaction, the batches made before `before` (UTC day of DTHRALTER),
// oldest first: the batches numbered below the first one made on that day or later, and
// never the newest batch (its number must not be given again). A kept batch that undid a
// removed one keeps its days and loses the reference. Returns how many batches were removed.
long long pruneHistory(hostfw::db::Connection& db, const hostfw::Date& before);

} // namespace cmpserver::Internal
