#pragma once

#include <string>

namespace hostfw {

// Where the application server is and how to reach it: what the host reads from its settings
// once, signs in with, and keeps in the session for every connection the screens open.
struct ServerAddress {
    std::string host = "127.0.0.1";
    int port = 8211;
    bool tls = false;
    // With TLS: the certificate (or CA) to trust; empty: the system's trusted ones.
    std::string caCertFile;
    // With TLS: the name the server's certificate must carry when it differs from host (a
    // certificate for "erp.example" on a server reached by its address); empty: host.
    std::string serverName;

    bool operator==(const ServerAddress&) const = default;
};

} // namespace hostfw
