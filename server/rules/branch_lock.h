#pragma once

#include "platform/db/params.h"

#include <string>
#include <vector>

namespace hostfw::db {
class Connection;
}

namespace cmpserver::Internal {

// Bumps CALEVERS.NRVERSAO of each branch in one statement inside the caller's transaction,
// taking the rows in code order: the row lock queues every other writer of those branches
// until commit, so a change reads and writes CALECOMP alone, and one order keeps two changes
// of several branches from deadlocking. A branch without its row gets it here; an unknown
// code changes nothing (the rules refuse it).
void lockBranches(hostfw::db::Connection& db, std::vector<std::string> branches);
// The same in one statement for the branches that `codesSelect` gives (a SELECT of branch
// codes, with its parameters): an export's destinations. The branches bumped.
long long lockBranchesOf(hostfw::db::Connection& db, const std::string& codesSelect,
                    const hostfw::db::Params& params = {});

// The same row locks, in the same order, without a bump: for the change history, which must
// see a branch's rows before the change and alone, while the change itself bumps the version
// once.
void holdBranches(hostfw::db::Connection& db, std::vector<std::string> branches);

} // namespace cmpserver::Internal
