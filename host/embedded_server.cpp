/*
 * Keeps one HTTP server inside the host process, started in the constructor. signIn reaches it
 * over the network by host and port, while sessionFor asks its authenticator directly and takes no
 * password.
 */
#include "host/embedded_server.h"

#include "platform/net/net_connection.h"
#include "platform/core/errors.h"
#include "server/transport/authenticator.h"
#include "server/transport/http_server.h"

namespace hostfw {

EmbeddedServer::EmbeddedServer(const std::string& databaseUrl,
                               const std::filesystem::path& dataDir,
                               std::function<void(const std::string&)> log)
{
    cmpserver::ServerOptions options;
    options.dbUrl = databaseUrl;
    // One desktop user: a few requests at a time at most.
    options.threads = 4;
    options.ioThreads = 2;
    options.dataDir = dataDir.string();
    options.log = std::move(log);
    m_server = std::make_unique<cmpserver::HttpServer>(std::move(options));
    // Port 0 lets the system pick a free port, so port() has to ask the server for the real one.
    m_server->start(m_host, 0);
}

// Defaulted here because the header only forward-declares HttpServer, and unique_ptr cannot delete
// an incomplete type.
EmbeddedServer::~EmbeddedServer() = default;

int EmbeddedServer::port() const { return m_server->port(); }

std::string EmbeddedServer::signIn(const std::string& operatorCode,
                                   const std::string& password) const
{
    return serverLogin(m_host, port(), false, operatorCode, password);
}

} // namespace hostfw

namespace hostfw {

std::string EmbeddedServer::sessionFor(const std::string& operatorCode) const
{
    const auto issued = m_server->authenticator().issueFor(operatorCode);
    if (issued.status != 200)
        throw Error("demo", operatorCode + ": " + issued.message);
    return issued.token;
}

} // namespace hostfw
