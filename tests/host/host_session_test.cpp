/*
 * Checks the lifetime of HostSession on a demo database in a temporary directory. Its constructor
 * fills the global session from a SessionStart and shares a read-only connection for look-ups, and
 * the end of its scope empties both again. DataProc works only in between, reading the branch's
 * date from the database. A start with an unknown branch must fail and leave nothing shared.
 */
#include "host/host_session.h"

#include "host/demo_database.h"
#include "platform/core/errors.h"
#include "platform/core/session.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hostfw {
namespace {

class HostSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This date becomes the processing date of the demo branches, so the tests expect DataProc
        // to give 5 March 2024 until a row is changed.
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
    // Members are destroyed in reverse order, so the directory outlives the demo database object
    // kept in it.
    QTemporaryDir tmp;
    DemoDatabase demo;
    SessionStart start;
};

TEST_F(HostSessionTest, FillsTheSessionAndSharesAReadOnlyConnection)
{
    {
        // The inner block ends the session's life early, so the checks after it see what the
        // destructor leaves behind.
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
    // A separate connection writes, since the shared one refuses changes. The session is already
    // open at this point, so the new date shows that DataProc asks the database and keeps no copy
    // from the start.
    auto c = db::Connection::open(demo.databaseUrl());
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
    // When a constructor throws, the object's destructor does not run. The constructor itself must
    // therefore leave no shared connection behind.
    EXPECT_THROW(HostSession s(start), Error);
    EXPECT_EQ(db::sharedConnection(), nullptr);
}

} // namespace
} // namespace hostfw
