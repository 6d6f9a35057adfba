/*
 * Handles the fixed text forms the host works with: zero-padded codes and numbers, URL parts and
 * code lists. The functions keep no state and return new values, and changes of case cover ASCII
 * letters alone. CodeList::parse() cuts a list with split(), and CodeList::text() writes the same
 * form back.
 */
#include "platform/core/text.h"

#include "platform/core/errors.h"

#include <cmath>
#include <cstdio>

namespace hostfw {

bool EmptyString(std::string_view t) { return t.find_first_not_of(' ') == std::string_view::npos; }

std::string trim(std::string_view t)
{
    const size_t b = t.find_first_not_of(' ');
    if (b == std::string_view::npos)
        return {};
    const size_t e = t.find_last_not_of(' ');
    return std::string(t.substr(b, e - b + 1));
}

// "24 " at width 4 gives "0024" and "12345 " gives "12345"; a code such as " A1" comes back with
// its blanks.
std::string Ajusta(std::string_view text, int width)
{
    const std::string core = trim(text);
    if (core.empty() || core.find_first_not_of("0123456789") != std::string::npos)
        return std::string(text);
    // This test also keeps the subtraction below from going under zero.
    if (static_cast<int>(core.size()) >= width)
        return core;
    return std::string(static_cast<size_t>(width) - core.size(), '0') + core;
}

std::string StrZero(double value, int width, int decimals)
{
    // Measured first: a large value has more digits than any fixed buffer.
    const int n = std::snprintf(nullptr, 0, "%0*.*f", width, decimals, value);
    if (n <= 0)
        return {};
    // n leaves out the closing null, so the second call is given one byte more. StrZero(3.5, 6, 2)
    // is "003.50": the width counts the point and the decimals.
    std::string out(static_cast<size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, "%0*.*f", width, decimals, value);
    return out;
}

std::string toUpper(std::string_view t)
{
    std::string s(t);
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && toUpper(a) == toUpper(b);
}

std::vector<std::string> split(std::string_view t, char sep)
{
    // Empty pieces are kept: "a;;b" gives three, and an empty text gives one empty piece.
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t p = t.find(sep, start);
        out.emplace_back(t.substr(start, p == std::string_view::npos ? t.npos : p - start));
        if (p == std::string_view::npos)
            return out;
        start = p + 1;
    }
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::string> percentDecoded(std::string_view text, bool plusIsBlank)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (plusIsBlank && text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // Both digits must lie inside the text, so "%4" at the end is a broken escape. "%2B"
            // is 2 * 16 + 11 = 43, a plus sign that stays one even with plusIsBlank, as that test
            // looks at raw characters.
            const int hi = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

CodeList CodeList::parse(std::string_view t)
{
    CodeList l;
    if (t.empty())
        return l;
    l.chosen = true;
    if (t == "T") {
        l.all = true;
        return l;
    }
    if (t.front() != '_' || t.back() != '_')
        throw Error("codelist", "Lista de códigos inválida: '" + std::string(t) + "'");
    if (t.size() == 1)
        return l;
    // "_01_02_" is cut to "01_02" and split into two codes. "__" leaves an empty piece and is
    // refused.
    for (auto& code : split(t.substr(1, t.size() - 2), '_')) {
        if (code.empty())
            throw Error("codelist", "Lista de códigos inválida: '" + std::string(t) + "'");
        l.codes.push_back(std::move(code));
    }
    return l;
}

std::string CodeList::text() const
{
    if (!chosen)
        return {};
    if (all)
        return "T";
    std::string s = "_";
    for (const auto& c : codes)
        s += c + "_";
    return s;
}

} // namespace hostfw
