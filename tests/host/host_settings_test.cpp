/*
 * Checks that HostSettings survives being saved to an ini file and loaded again, and that a
 * missing file gives the defaults instead of an error.
 */
#include "host/host_settings.h"

#include <QFile>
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

} // namespace
} // namespace hostfw
