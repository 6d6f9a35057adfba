#pragma once

#include "platform/core/server_address.h"

#include <QString>
#include <QStringList>

namespace hostfw {

// What the host needs to start without --demo: where the application server is, the
// database of the read-only look-ups, the processing branch and the branch mode. Kept in an
// ini file in the user's config folder, over the machine's own (/etc/xdg/erphost/erphost.ini,
// or under each folder of XDG_CONFIG_DIRS): a key the user's file lacks, or leaves empty,
// comes from there. No operator's password or token is ever kept here; a look-up URL may
// hold the look-up role's password, in a file others cannot read.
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
    // The machine's files that exist, <dir>/erphost/erphost.ini for each folder of
    // XDG_CONFIG_DIRS (/etc/xdg when unset), the one that wins first.
    static QStringList systemFiles();

    // The file the host reads and writes, and the machine's files beneath it: the one given
    // with --settings, or <data-dir>/erphost.ini, alone; otherwise the default file over
    // systemFiles().
    struct Files {
        QString user;
        QStringList system;
    };
    static Files filesFor(const QString& settingsOption, const QString& dataDirOption);

    // Reads the file over the `beneath` files (the one that wins first); a key missing or
    // empty in all keeps the default above. Throws hostfw::Error for a file beneath that
    // every user may read with a password in database/url.
    static HostSettings load(const QString& file, const QStringList& beneath = {});
    // Writes every key (creating the folder); throws hostfw::Error when it cannot.
    void save(const QString& file) const;
    // Writes only signIn/lastOperator into the file (creating it), so that the keys it lacks
    // keep coming from the machine's files.
    static void saveLastOperator(const QString& file, const QString& operatorCode);

    bool operator==(const HostSettings&) const = default;
};

} // namespace hostfw
