/*
 * Reads and writes the host's settings as an ini file and hands the server part on as a
 * ServerAddress. The part of a key before the slash becomes the section, so server/host is "host"
 * under [server]. load and save must use the same keys, or a saved value would come back as its
 * default.
 */
#include "host/host_settings.h"

#include "platform/core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace hostfw {

QString HostSettings::defaultFile()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/erphost/erphost.ini");
}

HostSettings HostSettings::load(const QString& file)
{
    QSettings ini(file, QSettings::IniFormat);
    HostSettings s;
    // The second argument is the value s already has from its member initialisers, so the defaults
    // are written down only in the struct. A file that does not exist therefore gives all the
    // defaults.
    s.serverHost = ini.value("server/host", s.serverHost).toString();
    s.serverPort = ini.value("server/port", s.serverPort).toInt();
    s.tls = ini.value("server/tls", s.tls).toBool();
    s.caCertFile = ini.value("server/caCertFile", s.caCertFile).toString();
    s.serverName = ini.value("server/serverName", s.serverName).toString();
    s.databaseUrl = ini.value("database/url", s.databaseUrl).toString();
    s.filiProc = ini.value("branch/processing", s.filiProc).toString();
    s.moduFili = ini.value("branch/branchMode", s.moduFili).toBool();
    s.lastOperator = ini.value("signIn/lastOperator", s.lastOperator).toString();
    return s;
}

ServerAddress HostSettings::server() const
{
    return ServerAddress{serverHost.toStdString(), serverPort, tls, caCertFile.toStdString(),
                         serverName.toStdString()};
}

void HostSettings::save(const QString& file) const
{
    // QSettings needs a folder it can write to; mkpath also succeeds when the folder is already
    // there.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings ini(file, QSettings::IniFormat);
    ini.setValue("server/host", serverHost);
    ini.setValue("server/port", serverPort);
    ini.setValue("server/tls", tls);
    ini.setValue("server/caCertFile", caCertFile);
    ini.setValue("server/serverName", serverName);
    ini.setValue("database/url", databaseUrl);
    ini.setValue("branch/processing", filiProc);
    ini.setValue("branch/branchMode", moduFili);
    ini.setValue("signIn/lastOperator", lastOperator);
    // setValue only changes values in memory. sync writes them now, so that status() can tell
    // whether the writing worked.
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw Error("settings", "Não foi possível gravar " + file.toStdString());
    // A PostgreSQL URL may carry a password: only the user reads this file.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace hostfw
