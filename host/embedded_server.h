#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace cmpserver {
class HttpServer;
}

namespace hostfw {

// The application server run inside the host process (demo mode, screen tests): the HTTP
// transport with the Dispatcher on a pool of connections to the database, listening on a free
// loopback port. Its token key lives in dataDir. Started by the constructor, stopped (waiting
// for running requests) by the destructor. Throws hostfw::Error when it cannot start.
class EmbeddedServer {
public:
    // log receives the request lines (never a password or token); empty: standard error.
    EmbeddedServer(const std::string& databaseUrl, const std::filesystem::path& dataDir,
                   std::function<void(const std::string&)> log = {});
    ~EmbeddedServer();
    EmbeddedServer(const EmbeddedServer&) = delete;
    EmbeddedServer& operator=(const EmbeddedServer&) = delete;

    const std::string& host() const { return m_host; }
    int port() const;

    // Signs in over HTTP like any client; returns the session token.
    std::string signIn(const std::string& operatorCode, const std::string& password) const;
    // A session token for an active operator, issued in process: for the program that runs
    // this server and already holds what a sign-in would prove (the demo's own operator).
    // Throws hostfw::Error when the operator is unknown or not active.
    std::string sessionFor(const std::string& operatorCode) const;

private:
    std::string m_host = "127.0.0.1";
    std::unique_ptr<cmpserver::HttpServer> m_server;
};

} // namespace hostfw
