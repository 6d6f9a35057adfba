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

std::string RequestLog::line(const std::string& httpMethod, const std::string& path,
                             int status) const
{
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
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

} // namespace cmpserver::Internal
