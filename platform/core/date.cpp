/*
 * Does calendar arithmetic by turning a day into a serial number and back: adding days and finding
 * the weekday go through serial(), while adding months works on year and month directly. Every
 * Date made from year, month and day passes the checking constructor, so results outside years 1
 * to 9999 throw instead of wrapping. The parsers check first and return nullopt, so malformed text
 * does not throw.
 */
#include "platform/core/date.h"

#include "platform/core/errors.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace hostfw {

namespace {

// Days from 0001-01-01 (Howard Hinnant's days_from_civil, with its epoch moved).
long daysFromCivil(int y, int m, int d)
{
    // January and February count as months of the year before, which puts the leap day last and
    // keeps the month formula regular. For 0001-01-01 this gives y = 0 and doy = 306, so the
    // result is 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 306; // epoch moved from 0000-03-01 to 0001-01-01
}

// Accepts ASCII digits only, no sign or blank, and writes out only on success.
bool digits(std::string_view s, size_t pos, size_t n, int& out)
{
    if (pos + n > s.size())
        return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

} // namespace

Date::Date(int year, int month, int day)
{
    if (!isValid(year, month, day)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "Data inválida: %04d-%02d-%02d", year, month, day);
        throw Error("date", buf);
    }
    m_year = year;
    m_month = month;
    m_day = day;
}

bool Date::isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The 0 for a month outside 1 to 12 makes every day of it invalid.
int Date::daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

bool Date::isValid(int year, int month, int day)
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1
        && day <= daysInMonth(year, month);
}

Date Date::today()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return Date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

long Date::serial() const
{
    if (!valid())
        throw Error("date", "Data não informada");
    return daysFromCivil(m_year, m_month, m_day);
}

// Serial 0 becomes 306 here, giving mp = 10, then month 1, day 1 of year 1. A serial outside the
// supported years is rejected by the constructor.
Date Date::fromSerial(long z)
{
    // Inverse of daysFromCivil (civil_from_days).
    z += 306;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    // The corrections take out leap days before dividing. On the last day of an era, doe = 146096,
    // they give 145999 / 365 = 399, where plain division would give 400.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long y = yoe + era * 400;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp < 10 ? mp + 3 : mp - 9;
    return Date(static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d));
}

std::optional<Date> Date::parseIso(std::string_view s)
{
    int y = 0, m = 0, d = 0;
    // The length is tested first, so the fixed positions read after it exist.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !digits(s, 0, 4, y) || !digits(s, 5, 2, m)
        || !digits(s, 8, 2, d) || !isValid(y, m, d))
        return std::nullopt;
    return Date(y, m, d);
}

Date Date::addDays(long days) const { return fromSerial(serial() + days); }

Date Date::addMonths(int months) const
{
    if (!valid())
        throw Error("date", "Data não informada");
    // Months are counted from zero so that year ends carry by division. 2024-01-31 plus 1 gives
    // 24289, hence year 2024, month 2, and the day is cut to 29.
    int total = m_year * 12 + (m_month - 1) + months;
    const int y = total / 12;
    const int m = total % 12 + 1;
    const int dim = daysInMonth(y, m);
    return Date(y, m, m_day > dim ? dim : m_day);
}

// Without a date the constructor throws, here and in lastOfMonth.
Date Date::firstOfMonth() const { return Date(m_year, m_month, 1); }

Date Date::lastOfMonth() const { return Date(m_year, m_month, daysInMonth(m_year, m_month)); }

int Date::weekday() const
{
    // 0001-01-01 was a Monday (weekday 2).
    return static_cast<int>((serial() + 1) % 7) + 1;
}

std::string Date::iso() const
{
    if (!valid())
        return {};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", m_year, m_month, m_day);
    return buf;
}

// The length of a letter run picks the width, so 2024-03-05 with "d/mm/yy" gives "5/03/24". There
// is no quoting: a d, m or y inside a word is replaced too.
std::string Date::format(std::string_view p) const
{
    std::string out;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    auto run = [&](size_t i, char c) {
        size_t n = 0;
        while (i + n < p.size() && lower(p[i + n]) == c)
            ++n;
        return n;
    };
    char buf[16];
    for (size_t i = 0; i < p.size();) {
        const char c = lower(p[i]);
        if (c == 'd' || c == 'm' || c == 'y') {
            const size_t n = run(i, c);
            const int v = c == 'd' ? m_day : c == 'm' ? m_month : m_year;
            if (c == 'y')
                std::snprintf(buf, sizeof buf, n <= 2 ? "%02d" : "%04d", n <= 2 ? v % 100 : v);
            else
                std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", v);
            out += buf;
            i += n;
        } else {
            out += p[i++];
        }
    }
    return out;
}

std::optional<DateTime> DateTime::parseIso(std::string_view s)
{
    auto d = Date::parseIso(s.substr(0, 10));
    if (!d)
        return std::nullopt;
    if (s.size() == 10)
        return DateTime(*d);
    int h = 0, mi = 0, se = 0, ms = 0;
    // Lengths 11 to 18 fail here before any later position is read.
    if (s.size() < 19 || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' || s[16] != ':'
        || !digits(s, 11, 2, h) || !digits(s, 14, 2, mi) || !digits(s, 17, 2, se) || h > 23
        || mi > 59 || se > 59)
        return std::nullopt;
    if (s.size() > 19) {
        if (s.size() != 23 || s[19] != '.' || !digits(s, 20, 3, ms))
            return std::nullopt;
    }
    // 01:02:03.004 becomes 3723004.
    return DateTime(*d, ((h * 60 + mi) * 60 + se) * 1000 + ms);
}

std::string DateTime::iso(bool dateOnly) const
{
    // Even one millisecond past midnight brings the time part back, though the milliseconds
    // themselves are not written.
    if (dateOnly && msecs == 0)
        return date.iso();
    char buf[16];
    const int s = msecs / 1000;
    std::snprintf(buf, sizeof buf, "T%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return date.iso() + buf;
}

std::string utcSecondText(std::chrono::system_clock::time_point t)
{
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    gmtime_r(&secs, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace hostfw
