// The published schema files (db/schema.*.sql) against the migrations, and what init makes of
// a database built from them, or from the files published before they held their version.
#include "platform/db/schema.h"

#include "platform/core/errors.h"
#include "tests/db/catalogue.h"
#include "tests/support/test_db.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace hostfw::db {
namespace {

// Reads a file below the source directory given at build time. An unreadable file comes back as
// empty text and marks the test failed. The check is an EXPECT because an ASSERT can't be used in
// a function that returns a value.
std::string readSource(const std::string& relative)
{
    std::ifstream in(std::string(HOSTFW_SOURCE_DIR) + "/" + relative);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_FALSE(s.str().empty()) << relative;
    return s.str();
}

// The word used in the file names, such as db/schema.sqlite.sql. Any engine but SQLite gets the
// PostgreSQL name, so a third engine needs its own case here.
std::string engineName(Engine e)
{
    return e == Engine::SQLite ? "sqlite" : "postgresql";
}

// The file an administrator builds a database from today.
std::string publishedSchema(Engine e)
{
    return readSource("db/schema." + engineName(e) + ".sql");
}

// What db/schema.*.sql held before they recorded their version: migration 1.
std::string unversionedSchema(Engine e)
{
    return readSource("platform/db/migration_001." + engineName(e) + ".sql");
}

// Gives each row as number and description in one text, such as "1 Purchase calendar tables", in
// order of number. The select needs SCHEMA_VERSION to exist, so callers that may lack the table
// look for it first.
std::vector<std::string> versionRows(Connection& c)
{
    std::vector<std::string> out;
    for (const Row& r : c.select("SELECT NRVERSAO, DSVERSAO FROM SCHEMA_VERSION ORDER BY 1").rows)
        out.push_back(r[0].toText() + " " + r[1].toText());
    return out;
}

class PublishedSchema : public hostfw::test::EngineTest {
protected:
    // Runs the script on an empty database without calling migrate, so what the test sees comes
    // from the script alone.
    std::unique_ptr<Connection> openBuiltFrom(const std::string& script)
    {
        auto c = openFresh();
        c->executeScript(script);
        return c;
    }
};

TEST_P(PublishedSchema, FileBuildsWhatTheMigrationsBuild)
{
    // The two ways to a current database are built side by side. A migration added without the
    // same change to the published file shows up here as a difference in columns, indexes or
    // version rows.
    auto fromFile = openBuiltFrom(publishedSchema(engine()));
    auto migrated = openMigrated();
    EXPECT_EQ(test::catalogue(*fromFile), test::catalogue(*migrated));
    EXPECT_EQ(test::indexNames(*fromFile), test::indexNames(*migrated));
    // Its version rows are the migrations' own: init then has nothing to add.
    EXPECT_EQ(versionRows(*fromFile), versionRows(*migrated));
    EXPECT_EQ(schemaVersion(*fromFile), latestSchemaVersion());
}

TEST_P(PublishedSchema, InitAdoptsDatabasesBuiltFromThePublishedFiles)
{
    struct Case {
        const char* name;
        std::string script;
    };
    // The first script already holds its version rows. The second creates the tables of migration
    // 1 without recording it, so migrate has to recognise them and go on from there instead of
    // creating them again.
    const std::vector<Case> cases = {{"today's file", publishedSchema(engine())},
                                     {"file without its version", unversionedSchema(engine())}};
    auto reference = openMigrated();
    const auto expected = test::catalogue(*reference);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = openBuiltFrom(k.script);
        // A row put in before migrating shows whether the tables are kept. If they were dropped
        // and rebuilt, the count at the end would be 0 instead of 1.
        c->execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROC) "
                   "VALUES ('0001', 'A', '2024-01-02')");
        migrate(*c);
        // The second run must find nothing to do, or the version rows would no longer match those
        // of the reference.
        migrate(*c);
        EXPECT_EQ(schemaVersion(*c), latestSchemaVersion());
        EXPECT_EQ(test::catalogue(*c), expected);
        EXPECT_EQ(versionRows(*c), versionRows(*reference));
        EXPECT_EQ(c->select("SELECT CDFILIAL FROM FILIAL").rows.size(), 1u);
    }
}

// A migration that fails takes back everything init did, its version table included.
TEST_P(PublishedSchema, FailedInitLeavesTheDatabaseAsItWas)
{
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> versions; // the rows before and after
    };
    const std::string versionTable =
        "CREATE TABLE SCHEMA_VERSION (NRVERSAO integer NOT NULL, DSVERSAO varchar(100) NOT "
        "NULL, PRIMARY KEY (NRVERSAO));\n";
    const std::string laterTable = "CREATE TABLE CALEVERS (CDFILIAL varchar(4) NOT NULL);\n";
    // One above the latest known number stands for a database written by a newer program, whatever
    // the latest number is at the time.
    const std::string newer = "INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES ("
                              + std::to_string(latestSchemaVersion() + 1) + ", 'newer');\n";
    // An empty version list means there is no fixed expectation. The rows are then compared just
    // with those read before the attempt.
    const std::vector<Case> cases = {
        // Migration 2 meets a table of that name made by hand.
        {"a later migration's table in the way",
         unversionedSchema(engine()) + versionTable
             + "INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (1, 'Purchase calendar "
               "tables');\n" + laterTable,
         {"1 Purchase calendar tables"}},
        {"unversioned tables that fit no published file",
         unversionedSchema(engine()) + laterTable, {}},
        {"a newer program's schema", publishedSchema(engine()) + newer, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = openBuiltFrom(k.script);
        const auto before = test::catalogue(*c);
        std::vector<std::string> versions;
        // The case built from unversioned tables has no version table, and selecting from it would
        // fail before migrate is reached.
        if (before.contains("SCHEMA_VERSION"))
            versions = versionRows(*c);
        try {
            migrate(*c);
            // ADD_FAILURE lets the test go on to the comparisons below, where FAIL would leave the
            // function.
            ADD_FAILURE() << "init went through";
        } catch (const Error& e) {
            EXPECT_EQ(e.category(), "db") << e.what();
        }
        // For the unversioned case this also proves that no version table was left behind, since
        // the catalogue read before had none.
        EXPECT_EQ(test::catalogue(*c), before);
        if (before.contains("SCHEMA_VERSION")) {
            EXPECT_EQ(versionRows(*c), versions);
        }
        // Guards the set-up: the scripted version row must really have been there, or the case
        // would be testing another situation.
        if (!k.versions.empty()) {
            EXPECT_EQ(versions, k.versions);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PublishedSchema,
                         ::testing::ValuesIn(hostfw::test::allEngines()),
                         hostfw::test::engineTestName);

} // namespace
} // namespace hostfw::db
