#pragma once

#include "platform/core/date.h"

#include <optional>
#include <vector>

namespace cmpserver {

// How a periodicity's delivery days (DIASENTR) are read.
enum class DayType {
    Weekly,   // 'S': NRDIAENTR is a weekday, 1 Sunday .. 7 Saturday
    Monthly,  // 'M': NRDIAENTR is a day of the month; past the month's end, its last day
    Recurring // 'R': a weekday every NRINTERVALO weeks from that weekday's first day of the year
};

// The day type of an IDTIPODIA text; nullopt for any other value.
std::optional<DayType> dayTypeFromCode(char code);

// Where a periodicity puts a delivery that falls on a purchase holiday (PERIENTR.IDREGRAFERI).
enum class HolidayRule {
    Next,     // 'P': the next day that is not a holiday
    Previous, // 'A': the previous day that is not a holiday
    Drop,     // 'D': no delivery
    Closest   // 'C': the nearer of the next and the previous, the next when both are as near
};

// The rule of an IDREGRAFERI text; nullopt for any other value.
std::optional<HolidayRule> holidayRuleFromCode(char code);

// One DIASENTR row.
struct DeliveryRule {
    int day = 0;      // NRDIAENTR
    int interval = 1; // NRINTERVALO, weeks; read only for Recurring
};

// A calculated delivery. movedFrom is the day the rule gave when a holiday moved it.
struct CalculatedDay {
    hostfw::Date date;
    std::optional<hostfw::Date> movedFrom;
    bool operator==(const CalculatedDay&) const = default;
};

// The deliveries the rules give between first and last (both included), by date, each day at
// most once, placed off the holidays as placeOffHolidays does. Rule days that make no sense for
// the type (weekday 9, day of month 0) give nothing. Pure: no database, no clock.
std::vector<CalculatedDay> calculateDeliveries(DayType type,
                                               const std::vector<DeliveryRule>& rules,
                                               hostfw::Date first, hostfw::Date last,
                                               const std::vector<hostfw::Date>& holidays = {},
                                               HolidayRule rule = HolidayRule::Next,
                                               hostfw::Date earliest = {});

// The days, by date and each at most once, with every day listed in holidays placed by the
// rule: Next moves it to the next day that is not one, as long as that is not after `last`;
// Previous to the previous such day, as long as that is not before `earliest` (no bound when
// invalid: the window's first day and the processing date are the caller's); Closest to the
// nearer of those two that is within both bounds (the later when both are as near); Drop
// leaves it out, as does a move past a bound. A moved day only takes a free place: a day that
// did not move keeps its own, and of several moved days landing on one the earliest keeps it.
// Pure.
std::vector<CalculatedDay> placeOffHolidays(std::vector<hostfw::Date> days, hostfw::Date last,
                                            const std::vector<hostfw::Date>& holidays,
                                            HolidayRule rule = HolidayRule::Next,
                                            hostfw::Date earliest = {});

} // namespace cmpserver
