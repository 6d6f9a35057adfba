#pragma once

#include <map>
#include <string>
#include <string_view>

namespace cmpserver {

// The variables of a systemd EnvironmentFile, read as systemd reads it (systemd.exec(5)):
// KEY=VALUE lines; blank lines and lines starting with '#' or ';' skipped; an unquoted value
// with backslash escapes and its leading and trailing blanks cut; a '...' value verbatim; a
// "..." value with \" \\ \` \$ unescaped (any other backslash kept); quoted values may span
// lines; no expansion of $VARIABLES; a later assignment wins. What systemd would skip
// silently is refused here, naming its line: a line without '=', a name that is not a
// variable name (such as "export NAME"), a quote never closed. Throws UsageError.
std::map<std::string, std::string> parseEnvFile(std::string_view text);

// Reads the file: refused when missing or readable by every user (it holds secrets; the
// package keeps it 0640 root:cmpserver). Errors name the file; never a value.
std::map<std::string, std::string> readEnvFile(const std::string& path);

} // namespace cmpserver
