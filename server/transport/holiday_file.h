#pragma once

#include "server/rules/holiday_import.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace cmpserver {

// The purchase holidays of a file, by its extension: .ics, the all-day events of an
// iCalendar file (each day an event covers; timed and cancelled events are skipped), or .csv,
// one "DATA;DESCRIÇÃO" row a line (the date AAAA-MM-DD or DD/MM/AAAA, the description
// optional; blank lines, lines starting with '#' and a first line naming the columns are
// skipped). A file that does not fit is an error (hostfw::Error, "holidays") naming the file
// and the line.
std::vector<HolidayEntry> readHolidayFile(const std::string& path);

// The same from a file's text; `name` is what messages call it.
std::vector<HolidayEntry> parseHolidayCsv(const std::string& text, const std::string& name);
std::vector<HolidayEntry> parseHolidayIcs(const std::string& text, const std::string& name);

// What `cmpserver holidays import` prints of an import.
void printHolidayImport(const HolidayImport& import, std::ostream& out);

} // namespace cmpserver
