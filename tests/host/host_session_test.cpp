/*
 * Tests how a HostSession turns a SessionStart into state for the whole process. Its constructor
 * fills session() and the functions that read it, and publishes its look-up connection as
 * db::sharedConnection(); its destructor takes both back. DataProc works only in between, so the
 * tests keep the session alive while they ask for dates. The failure tests also pin the exact
 * Portuguese messages.
 */
#include "host/host_session.h"

#include "host/demo_database.h"
#include "platform/core/errors.h"
#include "platform/core/session.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/db/schema.h"
#include "tests/support/pg_cluster.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace hostfw {
namespace {

// Each test gets a new fixture with its own SQLite demo database, so it may change start before it
// builds the session. The token and server address are mere values to compare: no server is
// contacted here.
class HostSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        demo = prepareDemoDatabase(tmp.path().toStdString(), Date(2024, 3, 5));
        start.operador = "DEMO";
        start.token = "signed-token";
        start.filiProc = "0001";
        start.moduFili = true;
        start.server.host = "127.0.0.1";
        start.server.port = 4321;
        start.server.tls = true;
        start.server.caCertFile = "/etc/erp/ca.pem";
        start.server.serverName = "erp.example";
        start.databaseUrl = demo.databaseUrl();
    }
    QTemporaryDir tmp;
    DemoDatabase demo;
    SessionStart start;
};

TEST_F(HostSessionTest, FillsTheSessionAndSharesAReadOnlyConnection)
{
    {
        // The session lives in an inner block so that the checks after it see what its destructor
        // leaves behind.
        HostSession s(start);
        EXPECT_EQ(Operador(), "DEMO");
        EXPECT_EQ(FiliProc(), "0001");
        EXPECT_TRUE(ModuFili());
        EXPECT_EQ(WebURL(), "127.0.0.1");
        EXPECT_EQ(WebPort(), 4321);
        // What every connection of the screens is opened with, TLS settings included.
        EXPECT_EQ(sessionServer(), start.server);
        EXPECT_EQ(session().token, "signed-token");
        EXPECT_EQ(DataProc("0003"), Date(2024, 3, 5));

        // Addresses are compared because the shared connection must be the session's own object,
        // not a second one to the same database.
        ASSERT_EQ(db::sharedConnection(), &s.lookup());
        EXPECT_TRUE(s.lookup().readOnly());
        EXPECT_THROW(s.lookup().execute("DELETE FROM FILIAL"), Error);
    }
    EXPECT_EQ(db::sharedConnection(), nullptr);
    EXPECT_TRUE(session().token.empty());
    EXPECT_THROW(DataProc("0001"), Error);
}

TEST_F(HostSessionTest, DataProcFollowsTheDatabase)
{
    HostSession s(start);
    auto c = db::Connection::open(demo.databaseUrl());
    // Written through another connection after the session was built, so a date remembered from
    // the start would fail. Only branch 0002 moves; 0001 keeps the date of the demo data.
    c->execute("UPDATE FILIAL SET DTPROC = :D WHERE CDFILIAL = '0002'",
               db::Params().set("D", Date(2024, 4, 1)));
    EXPECT_EQ(DataProc("0002"), Date(2024, 4, 1));
    EXPECT_EQ(DataProc("0001"), Date(2024, 3, 5));
}

TEST_F(HostSessionTest, UnknownBranchIsAClearError)
{
    HostSession s(start);
    try {
        DataProc("9999");
        FAIL() << "no error for an unknown branch";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Filial 9999 não cadastrada.");
    }
}

TEST_F(HostSessionTest, UnknownProcessingBranchStopsTheStart)
{
    start.filiProc = "9999";
    // When a constructor throws, the destructor does not run, so the constructor itself must leave
    // no shared connection behind.
    EXPECT_THROW(HostSession s(start), Error);
    EXPECT_EQ(db::sharedConnection(), nullptr);
}

// The screens' look-ups (a periodicity typed in the header) go on after a restart of the
// database without the user restarting erphost; while it is down they say so in Portuguese.
TEST_F(HostSessionTest, LookUpsOutliveADatabaseRestart)
{
    test::OwnPgCluster cluster;
    if (cluster.url().empty())
        GTEST_SKIP() << cluster.unavailable();
    {
        // The cluster starts without tables, so the schema has to be migrated before the demo data
        // can go in.
        auto c = db::Connection::open(cluster.url());
        db::migrate(*c);
        db::loadDemoData(*c, Date(2024, 3, 5));
    }
    start.databaseUrl = cluster.url();
    HostSession s(start);
    db::TADOIBQuery qryPeri("qryPeri");
    qryPeri.setSql("SELECT NMPERIENTR FROM PERIENTR WHERE CDPERIENTR = :P_CDPERIENTR");
    qryPeri.paramByName("P_CDPERIENTR").setAsString("01");
    qryPeri.open();
    ASSERT_EQ(qryPeri.recordCount(), 1);

    cluster.restart();
    // Opened again with neither the SQL nor the parameter set anew: both must survive the lost
    // connection.
    qryPeri.open();
    EXPECT_EQ(qryPeri.recordCount(), 1);
    EXPECT_EQ(DataProc("0001"), Date(2024, 3, 5));
    // Recovery must happen inside the same connection object, because the shared pointer has to
    // stay valid for its users.
    EXPECT_EQ(db::sharedConnection(), &s.lookup());

    cluster.stop();
    try {
        qryPeri.open();
        FAIL() << "a look-up answered with the database stopped";
    } catch (const Error& e) {
        // A failed query puts its own name before the message; DataProc below gives the message
        // alone.
        EXPECT_STREQ(e.what(),
                     "Consulta qryPeri: Banco de dados indisponível. Tente novamente em instantes.");
    }
    try {
        DataProc("0001");
        FAIL() << "a look-up answered with the database stopped";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Banco de dados indisponível. Tente novamente em instantes.");
    }
}

TEST_F(HostSessionTest, LookUpsOnAMovedFileSayTheDatabaseIsUnavailable)
{
    HostSession s(start);
    EXPECT_EQ(DataProc("0001"), Date(2024, 3, 5));
    // Cutting the scheme off leaves the path, so "sqlite:/tmp/a.db" becomes "/tmp/a.db".
    const std::string file = demo.databaseUrl().substr(std::string("sqlite:").size());
    // The session has already read once. On POSIX systems an open handle goes on reading a renamed
    // file, so the look-up must notice that the path is gone.
    std::filesystem::rename(file, file + ".aside");
    try {
        DataProc("0001");
        FAIL() << "read a moved file";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Banco de dados indisponível. Tente novamente em instantes.");
    }
    // SQLite by default creates a missing file when it opens one; an empty database here would
    // also be in the way of the rename back.
    EXPECT_FALSE(std::filesystem::exists(file));
    std::filesystem::rename(file + ".aside", file);
    EXPECT_EQ(DataProc("0001"), Date(2024, 3, 5));
}

} // namespace
} // namespace hostfw
