#pragma once

#include "platform/core/date.h"

#include <string>
#include <vector>

namespace hostfw::db {
class Connection;
}

namespace cmpserver {

// A purchase holiday read from a file: the day, its description (may be empty) and the line
// of the file it came from.
struct HolidayEntry {
    hostfw::Date date;
    std::string description;
    int line = 0;
};

// The branches to import for: every branch (`all`), the listed codes, or a grouping's
// members. Rescinded branches are left out of `all` and of a grouping, as the export leaves
// them out; a branch listed by its code is taken as it is.
struct BranchSelection {
    bool all = false;
    std::vector<std::string> codes;
    std::string grouping;
};

// A delivery day of the branch that falls on a holiday the import adds, and what a
// recalculation (or an export) would make of it.
struct AffectedDelivery {
    std::string periodicity;
    std::string periodicityName;
    hostfw::Date day;
    std::string outcome; // Portuguese, for the administrator
};

struct BranchImport {
    std::string code;
    std::string name;
    std::vector<HolidayEntry> added;
    int alreadyPresent = 0;
    std::vector<AffectedDelivery> deliveries;
};

struct HolidayImport {
    std::vector<BranchImport> branches;
    int rescindedLeftOut = 0;
    bool written = false;
};

// Writes the holidays into FERICOMP for every branch chosen, in one transaction (nothing when
// dryRun): days already there are not written again, and a branch that gains any has its
// calendar version bumped, so that answer caches and feeds see them. Calendar days are not
// changed: a recalculation or an export places them later, as for any holiday. An unknown
// branch or grouping, or a choice that leaves no branch, is an error (hostfw::Error,
// "holidays") and nothing is written.
HolidayImport importHolidays(hostfw::db::Connection& db, std::vector<HolidayEntry> holidays,
                             const BranchSelection& selection, bool dryRun);

} // namespace cmpserver
