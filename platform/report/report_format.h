#pragma once

#include "platform/db/params.h"
#include "platform/report/report_definition.h"

#include <string>

namespace hostfw::report {

// "Domingo" .. "Sábado" for 1 = Sunday .. 7 = Saturday.
const std::string& weekdayName(int weekday);
// "Janeiro" .. "Dezembro".
const std::string& monthName(int month);

// A date read from a column value: a DateTime, or text beginning "YYYY-MM-DD" (SQLite keeps
// dates as text, and computed columns come back as text). Invalid Date when there is none.
Date dateOf(const Variant& value);

// The text of a cell: Null and empty values give "".
std::string formatCell(const Variant& value, ColumnFormat format);

// How a parameter's value reads in the page header: dates dd/mm/yyyy, a code list as its
// codes or "Todos" ("Nenhum" for the list of no code).
std::string paramText(const ReportParam& def, const db::Param& param);

// The heading of a group: {FIELD} replaced by the text of that field of the row.
std::string fillHeading(const std::string& pattern, const DataPacket& packet, const Row& row);

} // namespace hostfw::report
