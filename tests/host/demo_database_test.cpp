/*
 * Checks prepareDemoDatabase on real files in a temporary folder: what a first run creates, what a
 * later run keeps, and what it renews when the password file is gone or the schema is behind. Each
 * test prepares the folder first and then inspects the result through file metadata, SQL or an
 * EmbeddedServer started on the same database URL. The password file and the hash in OPERADOR have
 * to agree, so the sign-in tests take the password from the returned DemoDatabase and not from a
 * constant.
 */
#include "host/demo_database.h"

#include "host/embedded_server.h"
#include "host/secret_file.h"
#include "platform/core/errors.h"
#include "platform/db/connection.h"
#include "platform/db/schema.h"

#include <sys/stat.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace hostfw {
namespace {

namespace fs = std::filesystem;

// A fixed day, so that neither the expected DTPROC nor the year 2024 asked for in the calendar
// call depends on the clock.
const Date kToday(2024, 3, 5);

// Binary mode keeps the bytes as they are, since the result serves to compare a whole database
// file before and after a run.
std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fatal assertion needs a function returning void, so a failing stat only marks the test failed
// and the zeroed struct is returned.
struct stat statOf(const fs::path& file)
{
    struct stat st {};
    EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
    return st;
}

TEST(DemoDatabase, FirstRunMakesDatabaseAndPrivatePassword)
{
    QTemporaryDir tmp;
    // Neither "data" nor "erphost" exists yet, so the missing parent folders have to be created
    // too.
    const fs::path dir = fs::path(tmp.path().toStdString()) / "data" / "erphost";
    const DemoDatabase demo = prepareDemoDatabase(dir, kToday);

    EXPECT_TRUE(demo.createdDatabase);
    EXPECT_TRUE(demo.createdPassword);
    ASSERT_TRUE(fs::exists(demo.databaseFile));
    EXPECT_FALSE(fs::exists(fs::path(demo.databaseFile).concat(".new")));
    // The mask strips the file type bits that st_mode also holds. The file must be exactly 0600,
    // while the folder only needs nothing for group and others: 0700 passes, 0750 does not.
    EXPECT_EQ(statOf(demo.passwordFile).st_mode & 0777, 0600u);
    EXPECT_EQ(statOf(dir).st_mode & 0077, 0u);

    auto c = db::Connection::open(demo.databaseUrl(), true);
    const DataPacket branch = c->select("SELECT DTPROC FROM FILIAL WHERE CDFILIAL = '0001'");
    ASSERT_EQ(branch.rows.size(), 1u);
    EXPECT_EQ(branch.rows[0][0].toDate(), kToday);
    const DataPacket op =
        c->select("SELECT DSSENHA FROM OPERADOR WHERE CDOPERADOR = 'DEMO'");
    ASSERT_EQ(op.rows.size(), 1u);
    const std::string hash = op.rows[0][0].toText();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << "not an Argon2id hash";
    EXPECT_EQ(hash.find(demo.password()), std::string::npos);
}

TEST(DemoDatabase, SecondRunReusesBoth)
{
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    const DemoDatabase first = prepareDemoDatabase(dir, kToday);
    const std::string password = first.password();
    const std::string database = contents(first.databaseFile);
    // Equal contents would not show a file that was written anew and renamed into place; the inode
    // number would.
    const auto inode = statOf(first.passwordFile).st_ino;

    // The date differs on purpose: if this run loaded the demo data again, the branches would get
    // 2025-01-02 and the byte comparison below would fail.
    const DemoDatabase second = prepareDemoDatabase(dir, Date(2025, 1, 2));
    EXPECT_FALSE(second.createdDatabase);
    EXPECT_FALSE(second.createdPassword);
    EXPECT_EQ(second.password(), password);
    EXPECT_EQ(statOf(second.passwordFile).st_ino, inode);
    EXPECT_EQ(contents(second.databaseFile), database);
}

TEST(DemoDatabase, ANewPasswordFileSetsTheHashAgain)
{
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    const DemoDatabase first = prepareDemoDatabase(dir, kToday);
    const std::string old = first.password();
    // The database stays and still holds the hash of the old password, so the next run has to make
    // a password and update the hash as well.
    fs::remove(first.passwordFile);

    const DemoDatabase second = prepareDemoDatabase(dir, kToday);
    EXPECT_FALSE(second.createdDatabase);
    EXPECT_TRUE(second.createdPassword);
    const std::string fresh = second.password();
    EXPECT_NE(fresh, old);

    // Asking the server proves both halves: the new password matches the stored hash, and the old
    // one no longer does.
    EmbeddedServer server(second.databaseUrl(), dir, [](const std::string&) {});
    EXPECT_FALSE(server.signIn(demoOperator, fresh).empty());
    EXPECT_THROW(server.signIn(demoOperator, old), Error);
}

TEST(DemoDatabase, ThePasswordSignsInAtTheEmbeddedServer)
{
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    const DemoDatabase demo = prepareDemoDatabase(dir, kToday);
    EmbeddedServer server(demo.databaseUrl(), dir, [](const std::string&) {});
    EXPECT_GT(server.port(), 0);
    EXPECT_FALSE(server.signIn(demoOperator, demo.password()).empty());
    // The server's key file sits beside the password, private as well.
    EXPECT_EQ(statOf(dir / "token.key").st_mode & 0077, 0u);
}

// The demo's own session is issued in process: its token serves calls like a signed-in
// one, and an operator who may not sign in gets none.
TEST(DemoDatabase, TheDemoSessionIsIssuedInProcessOnlyForAnActiveOperator)
{
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    const DemoDatabase demo = prepareDemoDatabase(dir, kToday);
    EmbeddedServer server(demo.databaseUrl(), dir, [](const std::string&) {});
    const std::string token = server.sessionFor(demoOperator);
    httplib::Client client(server.host(), server.port());
    const std::string call = R"({"object": "Cmp01100.rdmCaleComp", "method": "GetCaleComp",)"
                             R"( "args": ["0001", "01", "2024"]})";
    const auto r =
        client.Post("/call", {{"Authorization", "Bearer " + token}}, call, "application/json");
    // The result is false when no HTTP response arrived at all, so it must be checked before r is
    // dereferenced.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("\"ok\":true"), std::string::npos) << r->body.substr(0, 200);
    EXPECT_NE(r->body.find("2024-"), std::string::npos) << r->body.substr(0, 200);
    // The same request with one character put before the token, so the 401 can only come from the
    // token.
    const auto bad =
        client.Post("/call", {{"Authorization", "Bearer x" + token}}, call, "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 401);

    // The operator is made inactive while the server is running and after it has issued a session,
    // so sessionFor must look at IDATIVO on each call.
    db::Connection::open(demo.databaseUrl())
        ->execute("UPDATE OPERADOR SET IDATIVO = 'N' WHERE CDOPERADOR = :OP",
                  db::Params().set("OP", demoOperator));
    EXPECT_THROW(server.sessionFor(demoOperator), Error);
    EXPECT_THROW(server.sessionFor("NINGUEM"), Error);
}

// A demo database of an earlier version (here: before the credential generation) is brought
// to the latest schema at the next start, so that the demo operator still signs in.
TEST(DemoDatabase, AnEarlierDatabaseGetsTheNewMigrations)
{
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    const DemoDatabase first = prepareDemoDatabase(dir, kToday);
    {
        auto c = db::Connection::open(first.databaseUrl());
        // The trigger goes before the column because SQLite refuses to drop a column that a
        // trigger still uses. Deleting the row for version 3 makes that migration count as not yet
        // applied.
        c->executeScript("DROP TRIGGER OPERADOR_NRGERACAO;"
                         "ALTER TABLE OPERADOR DROP COLUMN NRGERACAO;"
                         "DELETE FROM SCHEMA_VERSION WHERE NRVERSAO = 3;");
    }
    const DemoDatabase again = prepareDemoDatabase(dir, kToday);
    auto c = db::Connection::open(again.databaseUrl());
    EXPECT_EQ(c->select("SELECT NRVERSAO FROM SCHEMA_VERSION WHERE NRVERSAO = 3").rows.size(), 1u);
    // The select itself throws if the column did not come back; the row check adds that the
    // operators survived the migration.
    EXPECT_EQ(c->select("SELECT NRGERACAO FROM OPERADOR").rows.empty(), false);
    EmbeddedServer server(again.databaseUrl(), dir, [](const std::string&) {});
    EXPECT_FALSE(server.signIn(demoOperator, again.password()).empty());
}

} // namespace
} // namespace hostfw
