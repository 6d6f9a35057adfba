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

} // namespace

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
    s += " status=" + std::to_string(status) + " ";
    s += outcome.empty() ? outcomeOf(status) : outcome;
    return s + " " + duration;
}

} // namespace cmpserver::Internal
