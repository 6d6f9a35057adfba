#pragma once

#include "platform/core/server_address.h"

#include <QString>

namespace hostfw {

// What the host needs to start without --demo: where the application server is, the
// database of the read-only look-ups, the processing branch and the branch mode. Kept in an
// ini file in the user's config folder; no password or token is ever kept here.
struct HostSettings {
    QString serverHost = QStringLiteral("127.0.0.1");
    int serverPort = 8211;
    bool tls = false;
    QString caCertFile; // with TLS: the certificate to trust; empty: the system's
    QString serverName; // with TLS: the name on the server's certificate; empty: serverHost
    QString databaseUrl; // "sqlite:PATH" or "postgresql://..." (a SELECT-only role)
    QString filiProc = QStringLiteral("0001");
    bool moduFili = false;
    QString lastOperator; // offered in the sign-in dialog

    // The application server as sign-in and every connection of the session reach it.
    ServerAddress server() const;

    // The default file: <config folder>/erphost/erphost.ini.
    static QString defaultFile();
    // Reads the file; missing keys keep the defaults above.
    static HostSettings load(const QString& file);
    // Writes every key (creating the folder); throws hostfw::Error when it cannot.
    void save(const QString& file) const;

    bool operator==(const HostSettings&) const = default;
};

} // namespace hostfw
