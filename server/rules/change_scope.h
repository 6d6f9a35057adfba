#pragma once

#include "platform/core/date.h"
#include "platform/db/params.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hostfw::db {
class Connection;
class Dialect;
}

namespace cmpserver::Internal {

// The CALECOMP rows a changing call may touch, named before it runs, so that one recorder can
// keep what it changed: whole series (branch and periodicity), or for an export the
// periodicities of a date window over a set of branches.
struct ChangeScope {
    using Series = std::pair<std::string, std::string>; // CDFILIAL, CDPERIENTR
    std::vector<Series> series;

    // The window form, used when `series` is empty.
    bool window = false;
    std::vector<std::string> branches; // empty with allBranches
    bool allBranches = false;
    std::string exceptBranch;          // left out of every branch (an export's origin)
    std::vector<std::string> periodicities; // empty: every periodicity
    hostfw::Date first;
    hostfw::Date last;

    // Set for an undo: the batch it restores.
    std::optional<long long> undoes;

    // The method says what it is about to write (ChangeRecorder::replacing) before it writes,
    // so the recorder takes no copy of the scope's rows.
    bool toldByMethod = false;

    bool empty() const { return series.empty() && !window; }

    // Up to this many series (or codes) are named one by one in condition(); more travel as
    // JSON.
    static constexpr std::size_t namedSeries = 32;

    // A condition on the CALECOMP columns of `alias` ("C."), with its values bound into params.
    // The series travel as one JSON parameter: an export's undo names thousands of them, too
    // many for one expression.
    std::string condition(const hostfw::db::Dialect& sql, const std::string& alias,
                          hostfw::db::Params& params) const;
    // The series as rows (CDFILIAL, CDPERIENTR) of a table expression, the JSON bound into
    // params.
    std::string seriesRows(const hostfw::db::Dialect& sql, hostfw::db::Params& params) const;

    // The branches whose calendars the call may change, read from FILIAL for the window form
    // over every branch.
    std::vector<std::string> branchCodes(hostfw::db::Connection& db) const;
};

} // namespace cmpserver::Internal
