#pragma once

#include "platform/core/date.h"
#include "platform/core/server_address.h"

#include <functional>
#include <memory>
#include <string>

namespace hostfw::db {
class Connection;
}

namespace hostfw {

// What the host knows once an operator has signed in.
struct SessionStart {
    std::string operador;
    std::string token; // never logged or shown
    std::string filiProc;
    bool moduFili = false;
    ServerAddress server; // where sign-in went: every connection of the session goes there
    std::string databaseUrl; // of the read-only look-up connection
    std::string dataFolder;  // where the program's files go (SessionData::dataFolder)
};

// The signed-in session: owns the read-only look-up connection, installs it as the shared
// connection of the queries and fills hostfw::session(). Its reads go through
// Connection::lookUp, so the connection is reopened by itself after a database restart. The destructor uninstalls both, so
// nothing points at the closed connection. One at a time; UI thread only.
class HostSession {
public:
    // Opens the look-up connection read-only; throws hostfw::Error (category "db") when it
    // cannot, and (category "session") when the processing branch is not in FILIAL.
    explicit HostSession(const SessionStart& start);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    db::Connection& lookup() const { return *m_lookup; }

private:
    std::unique_ptr<db::Connection> m_lookup;
};

// DataProc over a connection: FILIAL.DTPROC of the branch. The function throws hostfw::Error
// (category "session") naming a branch that FILIAL does not hold.
std::function<Date(const std::string&)> dataProcReader(db::Connection& connection);

} // namespace hostfw
