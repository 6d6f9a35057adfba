#pragma once

#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace hostfw {

// A calendar day of the proleptic Gregorian calendar, years 1 to 9999. A default-made Date is
// the "no date" value (valid() false); every other Date is valid by construction.
class Date {
public:
    Date() = default;

    // Throws hostfw::Error (category "date") for a day that does not exist.
    Date(int year, int month, int day);

    static bool isValid(int year, int month, int day);
    static bool isLeapYear(int year);
    static int daysInMonth(int year, int month);
    static Date today();
    // Days since 0001-01-01 (day 0); the inverse of serial().
    static Date fromSerial(long serial);
    // "YYYY-MM-DD" exactly; nullopt for anything else, impossible days included.
    static std::optional<Date> parseIso(std::string_view text);

    bool valid() const { return m_year != 0; }
    int year() const { return m_year; }
    int month() const { return m_month; }
    int day() const { return m_day; }

    long serial() const;
    Date addDays(long days) const;
    // Same day in the month `months` later, clamped to that month's last day.
    Date addMonths(int months) const;
    Date firstOfMonth() const;
    Date lastOfMonth() const;
    // 1 = Sunday ... 7 = Saturday.
    int weekday() const;

    std::string iso() const;
    // Format letters: d, dd, m, mm, yy, yyyy (any case); everything else is copied.
    std::string format(std::string_view pattern) const;

    auto operator<=>(const Date&) const = default;

private:
    int m_year = 0;
    int m_month = 0;
    int m_day = 0;
};

// A day and a time of day, to the millisecond.
struct DateTime {
    Date date;
    int msecs = 0; // since midnight

    DateTime() = default;
    DateTime(Date d, int ms = 0) : date(d), msecs(ms) {} // NOLINT: a day converts implicitly

    // "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS[.mmm]" (a blank may stand for the T).
    static std::optional<DateTime> parseIso(std::string_view text);
    // "YYYY-MM-DDTHH:MM:SS" ("YYYY-MM-DD" when the time is midnight and dateOnly is set).
    std::string iso(bool dateOnly = false) const;

    auto operator<=>(const DateTime&) const = default;
};

// The instant to the second in UTC, "YYYY-MM-DDTHH:MM:SSZ": the stamp the server writes in its
// tables and logs. Fixed width, so the texts sort as the instants do.
std::string utcSecondText(
    std::chrono::system_clock::time_point t = std::chrono::system_clock::now());

} // namespace hostfw
