#pragma once

#include "platform/report/report_page.h"

#include <string>
#include <vector>

namespace hostfw::report {

// One column of a report's rows as a table (a spreadsheet): its header, the field of the
// packet it shows and how.
struct TableColumn {
    std::string caption;
    std::size_t field = 0;
    ColumnFormat format = ColumnFormat::Text;
};

// The columns of the report's rows as a table: first the fields that its group headings
// name (so that each row says which branch and periodicity it is of), then the list's
// columns, or a calendar's date. Throws hostfw::Error naming a field the query does not
// return.
std::vector<TableColumn> tableColumns(const ReportData& data);

// The field names inside {} of a heading pattern, in order.
std::vector<std::string> headingFields(const std::string& pattern);

} // namespace hostfw::report
