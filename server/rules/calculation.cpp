/*
 * Turns a periodicity's delivery rules into dated deliveries. Each rule adds day serials through
 * the helper for its day type; the combined list, possibly unordered and with repeats, then goes
 * through the holiday placement, which sorts it, removes repeats and moves or drops days that fall
 * on holidays. Nothing is shared between calls, and codes or days outside the known ranges yield
 * nullopt or no days.
 */
#include "server/rules/calculation.h"

#include <algorithm>
#include <map>

namespace cmpserver {

namespace {

using hostfw::Date;

// The first day on or after `from` that falls on the weekday (1 Sunday .. 7 Saturday).
Date firstWeekdayFrom(Date from, int weekday)
{
    // Adding 7 keeps the remainder from being negative: from a Thursday (5) to a Tuesday (3), (3 -
    // 5 + 7) % 7 = 5 days ahead. A matching `from` gives 0 and is returned itself.
    return from.addDays((weekday - from.weekday() + 7) % 7);
}

void addWeekly(std::vector<long>& out, int weekday, Date first, Date last)
{
    if (weekday < 1 || weekday > 7)
        return;
    const long end = last.serial();
    for (long s = firstWeekdayFrom(first, weekday).serial(); s <= end; s += 7)
        out.push_back(s);
}

void addMonthly(std::vector<long>& out, int day, Date first, Date last)
{
    if (day < 1 || day > 31)
        return;
    // Stepping from the first of the month keeps a short month from shifting later ones. With
    // `first` on 15 January and day 10, 10 January is left out and 10 February is the first
    // delivery.
    for (Date month = first.firstOfMonth(); month <= last;) {
        // Day 31 becomes 30 April, so rules for 30 and 31 both give that date; the repeat goes in
        // placeOffHolidays.
        const int d = std::min(day, Date::daysInMonth(month.year(), month.month()));
        const Date candidate(month.year(), month.month(), d);
        if (candidate >= first && candidate <= last)
            out.push_back(candidate.serial());
        // Stops before stepping beyond year 9999, which a window ending in that December would
        // otherwise do.
        if (month.year() == 9999 && month.month() == 12)
            break;
        month = month.addMonths(1);
    }
}

// Counted from the weekday's first day in each year, so a year always starts a new cycle.
void addRecurring(std::vector<long>& out, const DeliveryRule& rule, Date first, Date last)
{
    if (rule.day < 1 || rule.day > 7)
        return;
    // An interval below 1 counts as 1, since a step of zero would never end the loop below.
    const long step = 7L * std::max(rule.interval, 1);
    for (int year = first.year(); year <= last.year(); ++year) {
        const long yearEnd = std::min(Date(year, 12, 31).serial(), last.serial());
        // The count starts in January even when `first` is later, so the cycle doesn't depend on
        // the window. In a year starting on a Thursday, Tuesday every 2 weeks gives 6 January, 20
        // January, 3 February.
        for (long s = firstWeekdayFrom(Date(year, 1, 1), rule.day).serial(); s <= yearEnd;
             s += step) {
            if (s >= first.serial())
                out.push_back(s);
        }
    }
}

} // namespace

// Matching is case-sensitive; calculaEntregas refuses the calculation on nullopt.
std::optional<DayType> dayTypeFromCode(char code)
{
    switch (code) {
    case 'S':
        return DayType::Weekly;
    case 'M':
        return DayType::Monthly;
    case 'R':
        return DayType::Recurring;
    default:
        return std::nullopt;
    }
}

std::optional<HolidayRule> holidayRuleFromCode(char code)
{
    switch (code) {
    case 'P':
        return HolidayRule::Next;
    case 'A':
        return HolidayRule::Previous;
    case 'D':
        return HolidayRule::Drop;
    case 'C':
        return HolidayRule::Closest;
    default:
        return std::nullopt;
    }
}

std::vector<CalculatedDay> calculateDeliveries(DayType type,
                                               const std::vector<DeliveryRule>& rules,
                                               hostfw::Date first, hostfw::Date last,
                                               const std::vector<hostfw::Date>& holidays,
                                               HolidayRule rule, hostfw::Date earliest)
{
    if (!first.valid() || !last.valid() || last < first)
        return {};

    std::vector<long> serials;
    for (const DeliveryRule& given : rules) {
        switch (type) {
        case DayType::Weekly:
            addWeekly(serials, given.day, first, last);
            break;
        case DayType::Monthly:
            addMonthly(serials, given.day, first, last);
            break;
        case DayType::Recurring:
            addRecurring(serials, given, first, last);
            break;
        }
    }
    std::vector<Date> days;
    days.reserve(serials.size());
    for (long s : serials)
        days.push_back(Date::fromSerial(s));
    return placeOffHolidays(std::move(days), last, holidays, rule, earliest);
}

std::vector<CalculatedDay> placeOffHolidays(std::vector<hostfw::Date> days, hostfw::Date last,
                                            const std::vector<hostfw::Date>& holidays,
                                            HolidayRule rule, hostfw::Date earliest)
{
    std::vector<long> given;
    given.reserve(days.size());
    for (const Date& d : days) {
        if (d.valid())
            given.push_back(d.serial());
    }
    std::sort(given.begin(), given.end());
    given.erase(std::unique(given.begin(), given.end()), given.end());

    std::vector<long> off;
    off.reserve(holidays.size());
    for (const Date& h : holidays) {
        if (h.valid())
            off.push_back(h.serial());
    }
    // The binary search below needs this order.
    std::sort(off.begin(), off.end());
    const auto isHoliday = [&off](long s) {
        return std::binary_search(off.begin(), off.end(), s);
    };

    // Days that are not holidays stay where they are; a moved day only takes a free place, the
    // earliest of several moved days keeping it.
    std::map<long, std::optional<long>> placed;
    for (long s : given) {
        if (!isHoliday(s))
            placed.emplace(s, std::nullopt);
    }
    const long end = last.valid() ? last.serial() : 0;
    // These bounds limit moved days only; an unmoved day before `earliest` stays in the result,
    // and writeCalculation filters it out.
    const long start = earliest.valid() ? earliest.serial() : Date(1, 1, 1).serial();
    for (long s : given) {
        if (!isHoliday(s) || rule == HolidayRule::Drop)
            continue;
        // The first day that is not a holiday going one way, or nothing past the bound.
        const auto freeDay = [&](long step) -> std::optional<long> {
            long to = s + step;
            while (to >= start && to <= end && isHoliday(to))
                to += step;
            if (to >= start && to <= end)
                return to;
            return std::nullopt;
        };
        std::optional<long> to;
        if (rule == HolidayRule::Next) {
            to = freeDay(1);
        } else if (rule == HolidayRule::Previous) {
            to = freeDay(-1);
        } else {
            const auto before = freeDay(-1);
            const auto after = freeDay(1);
            // With the 10th and 11th as holidays, a delivery on the 10th goes to the 9th (1 day
            // against 2); if only the 10th is one, the tie goes to the 11th.
            to = before && (!after || s - *before < *after - s) ? before : after;
        }
        // emplace leaves an occupied day untouched, and `given` is ascending, so if the 10th and
        // 11th both move to the 12th, it records the 10th as its origin.
        if (to)
            placed.emplace(*to, s);
    }

    std::vector<CalculatedDay> result;
    result.reserve(placed.size());
    for (const auto& [s, from] : placed) {
        CalculatedDay day{Date::fromSerial(s), std::nullopt};
        if (from)
            day.movedFrom = Date::fromSerial(*from);
        result.push_back(day);
    }
    return result;
}

} // namespace cmpserver
