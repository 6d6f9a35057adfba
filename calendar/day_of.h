#pragma once

#include <compare>

namespace cmp {

// The year, month and day shown by a month calendar. Years are plain numbers: the spin
// buttons can step the year outside what a date can hold.
struct DayOf {
    int year = 0;
    int month = 0;
    int day = 0;
    auto operator<=>(const DayOf&) const = default;
};

} // namespace cmp
