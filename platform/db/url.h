#pragma once

#include "platform/db/connection.h"

#include <string>

namespace hostfw::db::Internal {

// A connection URL taken apart for the engines.
struct ParsedUrl {
    Engine engine = Engine::SQLite;
    std::string sqlitePath;    // SQLite: the file (":memory:" allowed)
    std::string connectString; // PostgreSQL: libpq keyword=value form
    std::string password;      // to scrub from engine messages
    std::string safeUrl;       // the URL with the password masked
};

// "sqlite:PATH" or "postgresql://[user[:password]@][host][:port][,host[:port]...][/dbname]
// [?key=value&...]" ("postgres://" too); several hosts are tried in turn by libpq, e.g. with
// target_session_attrs=read-write until one takes writes. Throws hostfw::Error (category "db") for anything else; the message
// never holds the password.
ParsedUrl parseUrl(const std::string& url);

// The text with every occurrence of the secret masked.
std::string scrub(std::string text, const std::string& secret);

} // namespace hostfw::db::Internal
