#include "host/host_settings.h"

#include "platform/core/errors.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hostfw {
namespace {

TEST(HostSettings, RoundTripsEveryKey)
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so save has to create it.
    const QString file = dir.filePath("sub/erphost.ini");
    HostSettings s;
    s.serverHost = "servidor.example";
    s.serverPort = 9443;
    s.tls = true;
    s.caCertFile = "/etc/erp/ca.pem";
    s.serverName = "erp.example";
    s.databaseUrl = "postgresql://leitor@db.example/erp";
    s.filiProc = "0007";
    s.moduFili = true;
    s.lastOperator = "COMPRAS";
    s.save(file);

    EXPECT_EQ(HostSettings::load(file), s);
    // server() must carry over the five connection fields, in the order in which ServerAddress
    // declares them.
    EXPECT_EQ(s.server(), (ServerAddress{"servidor.example", 9443, true, "/etc/erp/ca.pem",
                                         "erp.example"}));
    // Only the user may read it: a database URL can carry a password.
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST(HostSettings, MissingFileGivesTheDefaults)
{
    QTemporaryDir dir;
    const HostSettings s = HostSettings::load(dir.filePath("none.ini"));
    EXPECT_EQ(s, HostSettings());
    EXPECT_EQ(s.serverPort, 8211);
    EXPECT_EQ(s.filiProc, "0001");
    EXPECT_FALSE(s.moduFili);
}

// A machine's erphost.ini under XDG_CONFIG_DIRS and the user's under XDG_CONFIG_HOME, both
// in a temporary folder; the variables are put back afterwards.
class MachineSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
            saved.emplace_back(name, qgetenv(name));
        qputenv("XDG_CONFIG_HOME", dir.filePath("home").toUtf8());
        qputenv("XDG_CONFIG_DIRS",
                (dir.filePath("site") + ":" + dir.filePath("xdg")).toUtf8());
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    // Writes the keys into <folder>/erphost/erphost.ini with the mode; returns its path.
    QString write(const QString& folder, const QList<std::pair<QString, QString>>& keys,
                  QFileDevice::Permissions mode = QFileDevice::ReadOwner
                                                  | QFileDevice::WriteOwner
                                                  | QFileDevice::ReadGroup
                                                  | QFileDevice::ReadOther)
    {
        const QString file = dir.filePath(folder + "/erphost/erphost.ini");
        QDir().mkpath(QFileInfo(file).absolutePath());
        {
            QSettings ini(file, QSettings::IniFormat);
            for (const auto& [key, value] : keys)
                ini.setValue(key, value);
        }
        QFile::setPermissions(file, mode);
        return file;
    }
    QTemporaryDir dir;
    std::vector<std::pair<const char*, QByteArray>> saved;
};

TEST_F(MachineSettings, TheUsersKeysWinAndTheMachinesFillTheRest)
{
    const QString machine = write("xdg", {{"server/host", "compras.filial"},
                                          {"server/port", "9443"},
                                          {"server/tls", "true"},
                                          {"database/url", "postgresql://leitor@db/erp"},
                                          {"branch/processing", "0007"}});
    // A folder named earlier in XDG_CONFIG_DIRS wins over a later one.
    const QString site = write("site", {{"branch/processing", "0009"}});

    HostSettings::Files files = HostSettings::filesFor({}, {});
    EXPECT_EQ(files.user, dir.filePath("home/erphost/erphost.ini"));
    EXPECT_EQ(files.system, (QStringList{site, machine}));
    HostSettings s = HostSettings::load(files.user, files.system);
    EXPECT_EQ(s.server(), (ServerAddress{"compras.filial", 9443, true, {}, {}}));
    EXPECT_EQ(s.databaseUrl, "postgresql://leitor@db/erp");
    EXPECT_EQ(s.filiProc, "0009");
    EXPECT_EQ(s.serverName, ""); // in no file: the default

    // The user's own value wins; an empty one (a file made by an earlier erphost) does not.
    QSettings(files.user, QSettings::IniFormat).setValue("server/host", "outro.servidor");
    QSettings(files.user, QSettings::IniFormat).setValue("database/url", "");
    s = HostSettings::load(files.user, files.system);
    EXPECT_EQ(s.serverHost, "outro.servidor");
    EXPECT_EQ(s.serverPort, 9443);
    EXPECT_EQ(s.databaseUrl, "postgresql://leitor@db/erp");

    // Remembering the operator writes that key alone: the machine's keys stay the machine's.
    HostSettings::saveLastOperator(files.user, "MARIA");
    write("xdg", {{"server/port", "8443"}});
    s = HostSettings::load(files.user, files.system);
    EXPECT_EQ(s.lastOperator, "MARIA");
    EXPECT_EQ(s.serverPort, 8443);
    EXPECT_EQ(QFile::permissions(files.user) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              0);
}

TEST_F(MachineSettings, AGivenSettingsFileIsReadAloneAsBefore)
{
    write("xdg", {{"server/host", "compras.filial"}, {"database/url", "sqlite:/srv/erp.db"}});
    const QString own = dir.filePath("own.ini");
    QSettings(own, QSettings::IniFormat).setValue("server/port", "8300");
    for (const auto& files : {HostSettings::filesFor(own, {}),
                              HostSettings::filesFor({}, dir.filePath("data"))}) {
        SCOPED_TRACE(files.user.toStdString());
        EXPECT_TRUE(files.system.isEmpty());
    }
    const HostSettings::Files files = HostSettings::filesFor(own, {});
    const HostSettings s = HostSettings::load(files.user, files.system);
    EXPECT_EQ(s.serverHost, "127.0.0.1");
    EXPECT_EQ(s.serverPort, 8300);
    EXPECT_TRUE(s.databaseUrl.isEmpty());
    EXPECT_EQ(HostSettings::filesFor({}, dir.filePath("data")).user,
              dir.filePath("data") + "/erphost.ini");
}

// The look-up role's password in the machine's file: never a file every user may read.
TEST_F(MachineSettings, APasswordInAFileEveryoneMayReadIsRefused)
{
    const QString url = "postgresql://leitor:s3nha@db/erp?sslmode=require&connect_timeout=5";
    const QString machine = write("xdg", {{"database/url", url}});
    const auto files = HostSettings::filesFor({}, {});
    try {
        HostSettings::load(files.user, files.system);
        ADD_FAILURE() << "read a password every user may read";
    } catch (const Error& e) {
        EXPECT_NE(e.message().find(machine.toStdString()), std::string::npos) << e.message();
        EXPECT_NE(e.message().find("chmod 640"), std::string::npos) << e.message();
        EXPECT_EQ(e.message().find("s3nha"), std::string::npos);
    }
    // Kept to a group, as the README shows, it is read.
    QFile::setPermissions(machine, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                       | QFileDevice::ReadGroup);
    EXPECT_EQ(HostSettings::load(files.user, files.system).databaseUrl, url);
    // As a parameter, too; a URL without one may be read by all.
    write("xdg", {{"database/url", "postgresql://leitor@db/erp?PassWord=x"}},
          QFileDevice::ReadOwner | QFileDevice::ReadOther);
    EXPECT_THROW(HostSettings::load(files.user, files.system), Error);
    write("xdg", {{"database/url", "postgresql://leitor@db/erp?sslmode=require"}},
          QFileDevice::ReadOwner | QFileDevice::ReadOther);
    EXPECT_NO_THROW(HostSettings::load(files.user, files.system));
}

} // namespace
} // namespace hostfw
