#pragma once

#include <optional>
#include <string>

namespace cmpserver {

// How much the server writes: errors only, then warnings, then one line per request (info,
// the default), then the health checks' lines too (debug: a balancer checks every instant).
enum class LogLevel { Error, Warn, Info, Debug };

// "error", "warn", "info", "debug"; nothing for any other text.
std::optional<LogLevel> parseLogLevel(const std::string& text);
const char* logLevelName(LogLevel level);

// How the lines are written: "TIME LEVEL text", or one JSON object per line (for journald
// and log collectors).
enum class LogFormat { Text, Json };

} // namespace cmpserver
