#include "server/rules/branch_lock.h"

#include "platform/db/connection.h"

#include <algorithm>

namespace cmpserver::Internal {

using hostfw::db::Params;

namespace {

// An upsert, so that a branch inserted after the migration needs no statement of its own;
// the rows are visited, and on PostgreSQL locked, in the SELECT's order. A step of 0 still
// takes the row locks.
std::string upsertVersions(const std::string& codesCondition, int step)
{
    const std::string by = std::to_string(step);
    return "INSERT INTO CALEVERS (CDFILIAL, NRVERSAO)"
           " SELECT F.CDFILIAL, " + by + " FROM FILIAL F WHERE F.CDFILIAL IN ("
        + codesCondition
        + ") ORDER BY F.CDFILIAL"
          " ON CONFLICT (CDFILIAL) DO UPDATE"
          " SET NRVERSAO = CALEVERS.NRVERSAO + " + by;
}

void lockInOrder(hostfw::db::Connection& db, std::vector<std::string> branches, int step)
{
    std::sort(branches.begin(), branches.end());
    branches.erase(std::unique(branches.begin(), branches.end()), branches.end());
    if (branches.empty())
        return;
    // Bound values; the names are ours.
    std::string list;
    Params params;
    for (std::size_t i = 0; i < branches.size(); ++i) {
        const std::string name = "P_F" + std::to_string(i);
        list += (i > 0 ? ", :" : ":") + name;
        params.set(name, branches[i]);
    }
    // Its count is not needed: on PostgreSQL it goes with the change's first read, which the
    // server runs after the lock is taken, in one round trip.
    db.executeLater(upsertVersions(list, step), params);
}

} // namespace

void lockBranches(hostfw::db::Connection& db, std::vector<std::string> branches)
{
    lockInOrder(db, std::move(branches), 1);
}

void holdBranches(hostfw::db::Connection& db, std::vector<std::string> branches)
{
    lockInOrder(db, std::move(branches), 0);
}

long long lockBranchesOf(hostfw::db::Connection& db, const std::string& codesSelect,
                         const Params& params)
{
    return db.execute(upsertVersions(codesSelect, 1), params);
}

} // namespace cmpserver::Internal
