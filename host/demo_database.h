#pragma once

#include "platform/core/date.h"

#include <filesystem>
#include <string>

namespace hostfw {

// The demo's files in its data folder: a SQLite database with schema and demo data, and the
// demo operator's password in a file of mode 0600. The password is made at first run; the
// operator DEMO's Argon2id hash is set through the server's own routine. It is never built
// in, shown or logged.
struct DemoDatabase {
    std::filesystem::path dataDir;
    std::filesystem::path databaseFile; // <dataDir>/demo.sqlite
    std::filesystem::path passwordFile; // <dataDir>/demo-password
    bool createdDatabase = false;       // this call made the database
    bool createdPassword = false;       // this call made the password (and set the hash)

    std::string databaseUrl() const { return "sqlite:" + databaseFile.string(); }
    // The demo operator's password, read from its file.
    std::string password() const;
};

inline constexpr const char* demoOperator = "DEMO";

// Creates what is missing (the folder too) and reuses what is there. A database is built
// under a temporary name and renamed when complete, so a failed first run leaves nothing
// half made. Throws hostfw::Error.
DemoDatabase prepareDemoDatabase(const std::filesystem::path& dataDir, const Date& today);

} // namespace hostfw
