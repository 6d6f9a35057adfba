// The cmpserver program as an administrator runs it: serve refusing a database it must not
// serve, and backups.
#include "platform/core/date.h"
#include "platform/db/schema.h"
#include "tests/e2e/e2e_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace cmpserver::test {
namespace {

namespace fs = std::filesystem;

class Operations : public E2eTest {};

ProcessResult serveOnce(const std::string& url, const fs::path& dir)
{
    return runCmpserver({"serve", "--db", url, "--port", "0", "--data-dir",
                         (dir / "data").string()});
}

TEST_P(Operations, ServeRefusesANewerSchema)
{
    m_server.reset();
    db()->execute("INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES ("
                  + std::to_string(hostfw::db::latestSchemaVersion() + 1) + ", 'newer')");
    const auto r = serveOnce(m_dbUrl, m_dir);
    // Not 1: the unit must not restart it in a loop (RestartPreventExitStatus=).
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("mais nova que a deste cmpserver"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("listening"), std::string::npos) << r.err;
    // init does not take it back to this program's version either.
    EXPECT_EQ(runCmpserver({"init", "--db", m_dbUrl}).exitCode, 1);
}

// An older database (here: one built from the schema file published before it held its
// version) is refused until init upgrades it; then it serves.
TEST_P(Operations, ServeRefusesAnOlderSchemaUntilInit)
{
    const std::string url = hostfw::test::freshDatabaseUrl(engine());
    std::ifstream in(std::string(HOSTFW_SOURCE_DIR) + "/platform/db/migration_001."
                     + (engine() == hostfw::db::Engine::SQLite ? "sqlite" : "postgresql")
                     + ".sql");
    std::stringstream script;
    script << in.rdbuf();
    hostfw::db::Connection::open(url)->executeScript(script.str());

    const auto r = serveOnce(url, m_dir);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("rode cmpserver init"), std::string::npos) << r.err;
    const auto init = runCmpserver({"init", "--db", url});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    ServeProcess served(url, m_dir);
    httplib::Client c("127.0.0.1", served.port());
    EXPECT_EQ(c.Get("/health")->status, 200);
}

TEST_P(Operations, BackupIsSQLitesAndPostgreSQLIsToldOfPgDump)
{
    const fs::path copy = m_dir / "backup" / "copy.db";
    fs::create_directories(copy.parent_path());
    const auto r = runCmpserver({"backup", "--db", m_dbUrl, "--to", copy.string()});
    if (engine() == hostfw::db::Engine::PostgreSQL) {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("pg_dump"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(copy));
        return;
    }
    // Taken while the server serves; the copy serves as well.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto c = hostfw::db::Connection::open("sqlite:" + copy.string(), true);
    EXPECT_EQ(c->select("PRAGMA integrity_check").rows.at(0).at(0).toText(), "ok");
    EXPECT_EQ(c->select("SELECT COUNT(*) FROM CALECOMP").rows.at(0).at(0).toInteger(),
              db()->select("SELECT COUNT(*) FROM CALECOMP").rows.at(0).at(0).toInteger());
}

// The history pruned while the server serves: the batches made before the day go, an undo of
// one is not found, like one of a number beyond any batch (never a failure of the server).
TEST_P(Operations, HistoryPruneRemovesTheBatchesMadeBeforeTheDay)
{
    const std::string token = login("DEMO", demoPassword);
    ASSERT_FALSE(token.empty());
    const auto coming = db()->select("SELECT DTENTREGA FROM CALECOMP WHERE CDFILIAL = '0001'"
                                     " AND CDPERIENTR = '01' AND DTENTREGA > :D"
                                     " ORDER BY DTENTREGA LIMIT 3",
                                     hostfw::db::Params().set("D", hostfw::Date::today()));
    ASSERT_EQ(coming.rows.size(), 3u);
    for (const auto& day : coming.rows)
        ASSERT_EQ(call(token, "DelCaleCompDia", {"0001", "01", day.at(0).toDate().iso()}).first,
                  200);
    const auto last = [&] {
        return db()->select("SELECT MAX(NRLOTE) FROM CALEHIST").rows.at(0).at(0).toInteger();
    };
    const long long newest = last();
    db()->execute("UPDATE CALEHIST SET DTHRALTER = '2020-05-31T23:00:00Z' WHERE NRLOTE < "
                  + std::to_string(newest));

    auto r = runCmpserver({"history", "prune", "--db", m_dbUrl, "--before", "2020-06-01"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(newest - 1)
                         + " lote(s) de alteração feitos antes de 2020-06-01 apagados do"
                           " histórico.\n");
    r = runCmpserver({"history", "prune", "--db", m_dbUrl, "--before", "2020-06-01"});
    EXPECT_EQ(r.out.substr(0, 2), "0 ") << r.out;

    const auto [status, page] = call(token, "GetHistCaleComp", {"0001", "01", 10, 0});
    ASSERT_EQ(status, 200) << page.dump();
    ASSERT_EQ(page["data"]["rows"].size(), 1u) << page.dump();
    EXPECT_EQ(page["data"]["rows"][0][0], newest);
    EXPECT_EQ(page["args"][3], 0);
    for (const long long batch : {newest - 1, 2147483648ll, 9223372036854775807ll}) {
        SCOPED_TRACE(batch);
        const auto [undoStatus, undo] = call(token, "DesfazCaleComp", {batch});
        EXPECT_EQ(undoStatus, 200);
        EXPECT_EQ(undo.value("message", ""),
                  "Lote de alteração " + std::to_string(batch) + " não encontrado.");
    }
    EXPECT_EQ(call(token, "DesfazCaleComp", {newest}).second.value("ok", false), true);

    // A day to come would empty the history by a typo; a mistyped database is not made.
    r = runCmpserver({"history", "prune", "--db", m_dbUrl, "--before", "2999-01-01"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--before não pode ser depois de hoje"), std::string::npos) << r.err;
    if (engine() == hostfw::db::Engine::SQLite) {
        const fs::path typo = m_dir / "typo.db";
        r = runCmpserver({"history", "prune", "--db", "sqlite:" + typo.string(), "--before",
                          "2020-06-01"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(fs::exists(typo));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Operations, ::testing::ValuesIn(hostfw::test::allEngines()),
                         hostfw::test::engineTestName);

// A mistyped path must not become an empty database answering every sign-in with 500.
TEST(ServeRefusal, MissingSqliteFileIsNotCreated)
{
    const fs::path dir = fs::temp_directory_path() / ("cmp-refusal-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path typo = dir / "cmp-typo.db";
    const auto r = runCmpserver({"serve", "--db", "sqlite:" + typo.string(), "--port", "0",
                                 "--data-dir", (dir / "data").string()});
    EXPECT_EQ(r.exitCode, 3); // as for a schema that is not this program's: no restart loop
    EXPECT_NE(r.err.find("não existe"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cmpserver init"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(typo));
    fs::remove_all(dir);
}

// The service's settings file given to the admin commands, read as systemd reads it: a URL
// that sh would cut at its '&' reaches the database whole, comments and quotes included.
TEST(EnvFileCommands, AdminCommandsTakeTheDatabaseFromTheServicesFile)
{
    const fs::path dir = fs::temp_directory_path() / ("cmp-env-" + std::to_string(::getpid()))
                         / "a&b c";
    fs::create_directories(dir);
    const fs::path db = dir / "cmp.db";
    const fs::path env = dir / "cmpserver.env";
    std::ofstream(env) << "# the service's settings\n"
                       << "CMPSERVER_DB_URL=\"sqlite:" << db.string() << "\"\n"
                       << "CMPSERVER_TOKEN_SECRET=\"0123456789abcdef0123\"\n"
                       << "CMPSERVER_OPTIONS=\"--listen 127.0.0.1 --port 8211\"\n";
    fs::permissions(env, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    auto r = runCmpserver({"init", "--env-file", env.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Banco pronto: sqlite:" + db.string()), std::string::npos) << r.out;
    r = runCmpserver({"add-operator", "--env-file", env.string(), "--operator", "MARIA", "--name",
                      "Maria"},
                     "uma senha longa\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = runCmpserver({"feed-key", "add", "--env-file", env.string(), "--operator", "MARIA"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = runCmpserver({"feed-key", "list", "--env-file", env.string()});
    EXPECT_NE(r.out.find("\tMARIA\t"), std::string::npos) << r.out;
    const fs::path copy = dir / "copy.db";
    r = runCmpserver({"backup", "--env-file", env.string(), "--to", copy.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto c = hostfw::db::Connection::open("sqlite:" + copy.string(), true);
    EXPECT_EQ(c->select("SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = 'MARIA'")
                  .rows.at(0).at(0).toText(),
              "Maria");

    // A bad line is named, and nothing is made.
    std::ofstream(env, std::ios::app) << "export CMPSERVER_DB_URL=sqlite:" << dir.string()
                                      << "/other.db\n";
    r = runCmpserver({"init", "--env-file", env.string()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(env.string() + ", linha 5: tire o \"export\""), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "other.db"));
    r = runCmpserver({"init", "--env-file", env.string(), "--db-file", env.string()});
    EXPECT_NE(r.err.find("sem --db"), std::string::npos) << r.err;
    fs::remove_all(dir.parent_path());
}

} // namespace
} // namespace cmpserver::test
