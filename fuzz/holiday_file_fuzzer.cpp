// The holiday files of cmpserver holidays import: the first byte picks the reader (even:
// iCalendar, odd: CSV), the rest is the file. A file is read or refused with a message; what
// is read is real days, each from a line of the file.

#include "platform/core/errors.h"
#include "server/transport/holiday_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool ics = data[0] % 2 == 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    try {
        const auto read = ics ? cmpserver::parseHolidayIcs(text, "f")
                              : cmpserver::parseHolidayCsv(text, "f");
        if (read.empty())
            std::abort(); // an empty file is refused, never read as no holidays
        for (const auto& h : read)
            if (!h.date.valid() || h.line < 1 || h.line > lines)
                std::abort();
    } catch (const hostfw::Error& e) {
        if (std::string(e.what()).rfind("f", 0) != 0)
            std::abort(); // every message names the file
    }
    return 0;
}
