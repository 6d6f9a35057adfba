#include "server/rules/branch_lock.h"

#include "platform/db/connection.h"

#include <algorithm>

namespace cmpserver::Internal {

using hostfw::db::Params;

void lockBranches(hostfw::db::Connection& db, std::vector<std::string> branches)
{
    std::sort(branches.begin(), branches.end());
    branches.erase(std::unique(branches.begin(), branches.end()), branches.end());
    if (branches.empty())
        return;
    Params params;
    std::string codes = "SELECT CDFILIAL FROM FILIAL WHERE CDFILIAL IN (";
    for (std::size_t i = 0; i < branches.size(); ++i) {
        const std::string name = "P_CDFILIAL" + std::to_string(i);
        codes += (i ? ", :" : ":") + name;
        params.set(name, branches[i]);
    }
    lockBranchesOf(db, codes + ")", params);
}

long long lockBranchesOf(hostfw::db::Connection& db, const std::string& codesSelect,
                    const Params& params)
{
    // Rows are taken in the SELECT's order. A branch inserted after the migration gets its row
    // here; a concurrent first writer inserting it too makes this wait for its commit.
    return db.execute(
        "INSERT INTO CALEVERS (CDFILIAL, NRVERSAO) SELECT F.CDFILIAL, 1 FROM FILIAL F"
        " WHERE F.CDFILIAL IN ("
            + codesSelect
            + ") ORDER BY F.CDFILIAL"
              " ON CONFLICT (CDFILIAL) DO UPDATE SET NRVERSAO = CALEVERS.NRVERSAO + 1",
        params);
}

} // namespace cmpserver::Internal
