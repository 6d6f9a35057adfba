#include "server/rules/branch_lock.h"

#include "platform/db/connection.h"

#include <algorithm>

namespace cmpserver::Internal {

using hostfw::db::Params;

namespace {

void lockInOrder(hostfw::db::Connection& db, std::vector<std::string> branches, bool bump)
{
    std::sort(branches.begin(), branches.end());
    branches.erase(std::unique(branches.begin(), branches.end()), branches.end());
    // Writing the same value still takes the row lock.
    const char* const update =
        bump ? "UPDATE CALEVERS SET NRVERSAO = NRVERSAO + 1 WHERE CDFILIAL = :P_CDFILIAL"
             : "UPDATE CALEVERS SET NRVERSAO = NRVERSAO WHERE CDFILIAL = :P_CDFILIAL";
    for (const std::string& code : branches) {
        const Params p = Params().set("P_CDFILIAL", code);
        if (db.execute(update, p) > 0)
            continue;
        // A branch inserted after the migration; a concurrent first writer may insert the
        // row at the same moment, so a conflict is no error: the update then waits for it.
        db.execute("INSERT INTO CALEVERS (CDFILIAL, NRVERSAO) SELECT CDFILIAL, 0 FROM FILIAL"
                   " WHERE CDFILIAL = :P_CDFILIAL ON CONFLICT (CDFILIAL) DO NOTHING",
                   p);
        db.execute(update, p);
    }
}

} // namespace

void lockBranches(hostfw::db::Connection& db, std::vector<std::string> branches)
{
    lockInOrder(db, std::move(branches), true);
}

void holdBranches(hostfw::db::Connection& db, std::vector<std::string> branches)
{
    lockInOrder(db, std::move(branches), false);
}

} // namespace cmpserver::Internal
