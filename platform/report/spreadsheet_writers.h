#pragma once

#include "platform/report/report_page.h"

#include <QString>

namespace hostfw::report {

// The report's rows to a file, one row of the file per row of the query under a header row
// of the table columns (report_table.h). Both write the whole file or nothing: a failure
// leaves no partial file and throws hostfw::Error (category "report") with a Portuguese text
// naming the file. Return the number of data rows written.

// Excel workbook: dates are dates (numbers shown dd/mm/aaaa), counts are numbers, texts are
// texts (never formulas); the header row is bold, frozen and filtered.
int writeXlsx(const ReportData& data, const QString& path);

// Text for spreadsheet programs set to Portuguese (Brazil): UTF-8 with a byte-order mark (so
// they do not read it as Latin-1), ';' between fields (',' is their decimal comma), CRLF line
// ends, dates dd/mm/aaaa, fields quoted when needed. A text that a spreadsheet would take
// for a formula (starting with =, +, -, @) is written after a "'" so that it stays text.
int writeCsv(const ReportData& data, const QString& path);

} // namespace hostfw::report
