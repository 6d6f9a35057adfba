/*
 * Finds the :NAME parameters of a statement in one left-to-right scan and defines how their names
 * compare. The scan jumps over each quoted run, comment and double colon as a whole, so a colon
 * inside them is not taken for a parameter. Nothing is kept between calls.
 */
#include "platform/db/sql_tokens.h"

#include <cctype>

namespace hostfw::db::Internal {

namespace {

bool isNameStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Offset just past a quoted run starting at i (the quote itself); a doubled quote stays inside.
std::size_t skipQuoted(const std::string& s, std::size_t i, char quote)
{
    // Starting at the quote of 'it''s', the doubled quote is stepped over as a pair and the offset
    // after the last quote is returned. An unclosed quote gives the text's size, which ends the
    // scan.
    ++i;
    while (i < s.size()) {
        if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return i;
}

} // namespace

std::vector<ParamToken> findParamTokens(const std::string& sql)
{
    std::vector<ParamToken> tokens;
    std::size_t i = 0;
    const std::size_t n = sql.size();
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            i = skipQuoted(sql, i, c);
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const std::size_t end = sql.find('\n', i);
            i = end == std::string::npos ? n : end + 1;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
        } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
            // Both colons are passed at once; otherwise the second one in x::date would start a
            // parameter named date.
            i += 2;
        } else if (c == ':' && i + 1 < n && isNameStart(sql[i + 1])) {
            std::size_t end = i + 1;
            while (end < n && isNameChar(sql[end]))
                ++end;
            // In "a = :ID" this stores position 4, length 3 and the name "ID".
            tokens.push_back({i, end - i, sql.substr(i + 1, end - i - 1)});
            i = end;
        } else {
            ++i;
        }
    }
    return tokens;
}

std::string paramKey(const std::string& name)
{
    std::string key = name;
    for (char& ch : key)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return key;
}

bool sameKey(std::string_view a, std::string_view b)
{
    // Upper-casing works byte by byte and keeps the length, so different sizes cannot give equal
    // keys.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i]))
            != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace hostfw::db::Internal
