/*
 * Turns log levels into names and back; parsing searches the names the switch gives, so a new
 * level must join both the loop's list and the switch.
 */
#include "server/transport/log_level.h"

namespace cmpserver {

std::optional<LogLevel> parseLogLevel(const std::string& text)
{
    for (LogLevel l : {LogLevel::Error, LogLevel::Warn, LogLevel::Info, LogLevel::Debug})
        if (text == logLevelName(l))
            return l;
    return std::nullopt;
}

const char* logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Error: return "error";
    case LogLevel::Warn: return "warn";
    case LogLevel::Info: return "info";
    case LogLevel::Debug: return "debug";
    }
    return "info";
}

} // namespace cmpserver
