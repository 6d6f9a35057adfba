#include "server/rules/branch_lock.h"

#include "platform/db/connection.h"

#include <algorithm>

namespace cmpserver::Internal {

using hostfw::db::Params;

void lockBranches(hostfw::db::Connection& db, std::vector<std::string> branches)
{
    std::sort(branches.begin(), branches.end());
    branches.erase(std::unique(branches.begin(), branches.end()), branches.end());
    const char* const bump =
        "UPDATE CALEVERS SET NRVERSAO = NRVERSAO + 1 WHERE CDFILIAL = :P_CDFILIAL";
    for (const std::string& code : branches) {
        const Params p = Params().set("P_CDFILIAL", code);
        if (db.execute(bump, p) > 0)
            continue;
        // A branch inserted after the migration; a concurrent first writer may insert the
        // row at the same moment, so a conflict is no error: the bump then waits for it.
        db.execute("INSERT INTO CALEVERS (CDFILIAL, NRVERSAO) SELECT CDFILIAL, 0 FROM FILIAL"
                   " WHERE CDFILIAL = :P_CDFILIAL ON CONFLICT (CDFILIAL) DO NOTHING",
                   p);
        db.execute(bump, p);
    }
}

} // namespace cmpserver::Internal
