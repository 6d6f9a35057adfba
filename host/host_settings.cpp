/*
 * Works out the host's settings from layered ini files and writes them back. filesFor picks the
 * user's file and the machine's files beneath it; load starts from the defaults and lays each file
 * over them, weakest first, a file replacing only the keys it gives. save writes every key, after
 * which none of the non-empty ones comes from beneath any more, while saveLastOperator changes a
 * single key and leaves the layering as it was.
 */
#include "host/host_settings.h"

#include "platform/core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <optional>

namespace hostfw {

QString HostSettings::defaultFile()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/erphost/erphost.ini");
}

QStringList HostSettings::systemFiles()
{
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QStringList files;
    const QStringList dirs =
        QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (const QString& dir : dirs) {
        // standardLocations lists the user's own folder too; its file is the top layer and must
        // not also count as one of the machine's.
        if (dir == user)
            continue;
        const QString file = dir + QStringLiteral("/erphost/erphost.ini");
        // A folder listed twice gives its file once, at its first and strongest position.
        if (QFileInfo(file).isFile() && !files.contains(file))
            files << file;
    }
    return files;
}

// --settings wins over --data-dir, and either one cuts off the machine's files: --data-dir D gives
// D/erphost.ini with nothing beneath it.
HostSettings::Files HostSettings::filesFor(const QString& settingsOption,
                                           const QString& dataDirOption)
{
    if (!settingsOption.isEmpty())
        return {settingsOption, {}};
    if (!dataDirOption.isEmpty())
        return {dataDirOption + QStringLiteral("/erphost.ini"), {}};
    return {defaultFile(), systemFiles()};
}

namespace {

// A PostgreSQL URI with a password, in its user part or as a parameter.
bool hasPassword(const QString& url)
{
    // "sqlite:PATH" has no "://" and so never counts as holding a password.
    const int scheme = url.indexOf(QStringLiteral("://"));
    if (scheme < 0)
        return false;
    const QString rest = url.mid(scheme + 3);
    const QString authority = rest.left(rest.indexOf(QRegularExpression(QStringLiteral("[/?]"))));
    const int at = authority.lastIndexOf('@');
    if (at >= 0 && authority.left(at).contains(':'))
        return true;
    // The name must follow ? or &, so "?sslmode=require&password=x" matches while a longer name
    // that merely ends in "password" does not.
    const int query = rest.indexOf('?');
    return query >= 0
           && rest.mid(query).contains(
               QRegularExpression(QStringLiteral("[?&]password="),
                                  QRegularExpression::CaseInsensitiveOption));
}

// Each key the file gives (not empty) over what `s` holds.
void readInto(const QString& file, HostSettings& s)
{
    const QSettings ini(file, QSettings::IniFormat);
    // An empty value counts as absent: "host=" in a stronger file leaves the weaker file's host in
    // place. A layer can replace a value but cannot blank it.
    auto given = [&ini](const char* key) -> std::optional<QVariant> {
        QVariant v = ini.value(key);
        if (!v.isValid() || v.toString().isEmpty())
            return std::nullopt;
        return v;
    };
    if (auto v = given("server/host"))
        s.serverHost = v->toString();
    if (auto v = given("server/port"))
        s.serverPort = v->toInt();
    if (auto v = given("server/tls"))
        s.tls = v->toBool();
    if (auto v = given("server/caCertFile"))
        s.caCertFile = v->toString();
    if (auto v = given("server/serverName"))
        s.serverName = v->toString();
    if (auto v = given("database/url"))
        s.databaseUrl = v->toString();
    if (auto v = given("branch/processing"))
        s.filiProc = v->toString();
    if (auto v = given("branch/branchMode"))
        s.moduFili = v->toBool();
    if (auto v = given("signIn/lastOperator"))
        s.lastOperator = v->toString();
}

} // namespace

HostSettings HostSettings::load(const QString& file, const QStringList& beneath)
{
    HostSettings s;
    // `beneath` has the strongest file first, so it is read backwards: for {A, B} the order is B,
    // A, then the user's file, and the last to give a key wins.
    for (auto it = beneath.crbegin(); it != beneath.crend(); ++it) {
        // Read alone first, so that the check sees the URL of this very file and not one merged
        // from a weaker file, whose permissions are another matter.
        HostSettings own;
        readInto(*it, own);
        // The look-up role's password must not be every user's of the machine to read.
        if (hasPassword(own.databaseUrl)
            && (QFile::permissions(*it) & QFileDevice::ReadOther) != 0)
            throw Error("settings",
                        "O arquivo " + it->toStdString()
                            + " pode ser lido por todos os usuários e database/url tem "
                              "senha: deixe a senha fora dele (~/.pgpass de cada usuário) ou "
                              "restrinja o arquivo a um grupo (chmod 640).");
        readInto(*it, s);
    }
    // A user's file that does not exist yet gives no keys, and the layers beneath stand.
    readInto(file, s);
    return s;
}

ServerAddress HostSettings::server() const
{
    return ServerAddress{serverHost.toStdString(), serverPort, tls, caCertFile.toStdString(),
                         serverName.toStdString()};
}

void HostSettings::save(const QString& file) const
{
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
    // Written now rather than in the destructor, where a failure could no longer be reported
    // through status().
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw Error("settings", "Não foi possível gravar " + file.toStdString());
    // A PostgreSQL URL may carry a password: only the user reads this file.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void HostSettings::saveLastOperator(const QString& file, const QString& operatorCode)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    {
        // The block destroys the QSettings object before the permissions are set, so it has
        // nothing left to write afterwards. Keys already in the file stay as they are.
        QSettings ini(file, QSettings::IniFormat);
        ini.setValue("signIn/lastOperator", operatorCode);
        ini.sync();
        if (ini.status() != QSettings::NoError)
            throw Error("settings", "Não foi possível gravar " + file.toStdString());
    }
    // The file may also hold a database/url written by save, so it gets the same owner-only
    // access.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace hostfw
