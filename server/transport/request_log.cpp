#include "server/transport/request_log.h"

#include <cstdio>

namespace cmpserver::Internal {

namespace {

const char* outcomeOf(int status)
{
    switch (status) {
    case 200: return "ok";
    case 400: return "bad-request";
    case 401: return "unauthorized";
    case 404: return "not-found";
    case 413:
    case 431: return "too-large";
    case 429: return "throttled";
    case 503: return "busy";
    default: return status >= 500 ? "error" : "other";
    }
}

// Request paths come from the peer: keep them printable and short in the log.
std::string printable(const std::string& text, size_t max)
{
    std::string out;
    for (unsigned char ch : text.substr(0, max))
        out += (ch >= 0x21 && ch < 0x7f) ? static_cast<char>(ch) : '?';
    return text.size() > max ? out + "..." : out;
}

bool isSpace(char ch)
{
    return ch == ' ' || ch == '\t';
}

} // namespace

std::string logSafe(const std::string& text)
{
    std::string s;
    for (unsigned char ch : text.substr(0, 1000))
        s += ch < 0x20 || ch == 0x7f ? ' ' : static_cast<char>(ch);
    // "scheme://user:password@host": the password.
    for (std::size_t at = s.find("://"); at != std::string::npos; at = s.find("://", at + 3)) {
        const std::size_t end = s.find_first_of("/ ?#", at + 3);
        const std::size_t authEnd = s.rfind('@', end == std::string::npos ? s.size() : end);
        if (authEnd == std::string::npos || authEnd < at + 3)
            continue;
        const std::size_t colon = s.find(':', at + 3);
        if (colon != std::string::npos && colon < authEnd)
            s.replace(colon + 1, authEnd - colon - 1, "***");
    }
    // "Bearer <token>".
    for (std::size_t at = s.find("Bearer "); at != std::string::npos;
         at = s.find("Bearer ", at + 7)) {
        std::size_t end = at + 7;
        while (end < s.size() && !isSpace(s[end]))
            ++end;
        s.replace(at + 7, end - at - 7, "***");
    }
    // The query of a URL or path: from '?' to the end of the word.
    for (std::size_t q = s.find('?'); q != std::string::npos; q = s.find('?', q + 1)) {
        std::size_t start = q;
        while (start > 0 && !isSpace(s[start - 1]))
            --start;
        if (s[start] != '/' && s.find("://", start) >= q)
            continue;
        std::size_t end = q + 1;
        while (end < s.size() && !isSpace(s[end]) && s[end] != '"' && s[end] != '\'')
            ++end;
        s.replace(q + 1, end - q - 1, "***");
    }
    return s;
}

double RequestLog::seconds() const
{
    return std::chrono::duration<double>(end.value_or(std::chrono::steady_clock::now()) - start)
        .count();
}

std::string RequestLog::line(const std::string& httpMethod, const std::string& path,
                             int status) const
{
    const double ms = seconds() * 1000;
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f ms", ms);
    std::string s = "id=" + (requestId.empty() ? std::string("-") : printable(requestId, 64))
                    + " client=" + (client.empty() ? std::string("-") : printable(client, 64))
                    + " " + printable(httpMethod, 10) + " " + printable(path, 64);
    if (!method.empty())
        s += " " + printable(method, 40);
    s += " operator=" + (operatorCode.empty() ? std::string("-") : printable(operatorCode, 10));
    if (serviceKey > 0)
        s += " key=" + std::to_string(serviceKey);
    s += " status=" + std::to_string(status) + " ";
    s += outcome.empty() ? outcomeOf(status) : outcome;
    return s + " " + duration;
}

std::string RequestLog::jsonFields(const std::string& httpMethod, const std::string& path,
                                   int status) const
{
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f", seconds() * 1000);
    auto orDash = [](const std::string& text, std::size_t max) {
        return jsonString(text.empty() ? std::string("-") : printable(text, max));
    };
    std::string s = "\"id\":" + orDash(requestId, 64) + ",\"client\":" + orDash(client, 64)
                    + ",\"http_method\":" + jsonString(printable(httpMethod, 10))
                    + ",\"path\":" + jsonString(printable(path, 64));
    if (!method.empty())
        s += ",\"method\":" + jsonString(printable(method, 40));
    s += ",\"operator\":" + orDash(operatorCode, 10);
    if (serviceKey > 0)
        s += ",\"key\":" + std::to_string(serviceKey);
    s += ",\"status\":" + std::to_string(status) + ",\"outcome\":"
         + jsonString(outcome.empty() ? outcomeOf(status) : outcome);
    return s + ",\"duration_ms\":" + duration;
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* endp = p + text.size();
    while (p < endp) {
        const unsigned char ch = *p;
        if (ch < 0x80) {
            switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (ch < 0x20 || ch == 0x7f) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", ch);
                    out += esc;
                } else {
                    out += static_cast<char>(ch);
                }
            }
            ++p;
            continue;
        }
        // A whole UTF-8 sequence (no overlong forms, no surrogates) is kept as it is.
        const int n = ch >= 0xc2 && ch <= 0xdf ? 2 : ch >= 0xe0 && ch <= 0xef ? 3
                      : ch >= 0xf0 && ch <= 0xf4                          ? 4
                                                                          : 0;
        bool ok = n > 0 && endp - p >= n;
        for (int i = 1; ok && i < n; ++i)
            ok = (p[i] & 0xc0) == 0x80;
        if (ok && n == 3)
            ok = !(ch == 0xe0 && p[1] < 0xa0) && !(ch == 0xed && p[1] >= 0xa0);
        if (ok && n == 4)
            ok = !(ch == 0xf0 && p[1] < 0x90) && !(ch == 0xf4 && p[1] >= 0x90);
        if (!ok) {
            out += '?';
            ++p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
        p += n;
    }
    return out + "\"";
}

std::string jsonLogLine(const std::string& time, const std::string& level,
                        const std::string& fields)
{
    return "{\"time\":" + jsonString(time) + ",\"level\":" + jsonString(level) + ","
           + fields + "}";
}

std::string jsonMessage(const std::string& text)
{
    return "\"message\":" + jsonString(text);
}

} // namespace cmpserver::Internal
