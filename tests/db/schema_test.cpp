/*
 * Checks that the migrations build the intended tables and that the database itself then enforces
 * keys, defaults and value ranges. Tests start from an empty database or from one already
 * migrated, change it through the connection, and then compare rows and catalogue or expect a db
 * error. One test builds an older database from the single migration scripts, to show that
 * upgrading keeps its data. The last one migrates an SQLite and a PostgreSQL database side by
 * side, so a script changed for one engine alone shows up as a difference in columns.
 */
#include "platform/db/schema.h"

#include "platform/core/errors.h"
#include "platform/db/schema_scripts.h"
#include "tests/db/catalogue.h"
#include "tests/support/test_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <thread>

namespace hostfw::db {
namespace {

using hostfw::test::EngineTest;

// The tables whose columns are read and compared between the engines. A new table has to be added
// here, or that comparison passes it by.
const char* const kTables[] = {"FILIAL",   "PERIENTR", "DIASENTR",     "FERICOMP",
                               "PARAMGERAL", "OPERADOR", "FILIOPER",   "GRUPFILI",
                               "FILIGRUPFILI", "CALECOMP", "CALEVERS", "CALEHIST",
                               "CALEHISTSERIE", "CALEHISTDIA", "FEEDKEY", "APIKEY",
                               "SCHEMA_VERSION"};

// Sorted by number, so the result can be compared as a whole with knownSchemaVersions: a migration
// left out or recorded in excess makes the two lists differ.
std::vector<int> recordedMigrations(Connection& c)
{
    std::vector<int> numbers;
    for (const Row& r : c.select("SELECT NRVERSAO FROM SCHEMA_VERSION ORDER BY NRVERSAO").rows)
        numbers.push_back(static_cast<int>(r.at(0).toInteger()));
    return numbers;
}

// Maps each name in kTables to its columns in table order, one text per column such as "DTPROC
// date not null". Written that way, the columns of different engines can be compared directly.
std::map<std::string, std::vector<std::string>> catalogue(Connection& c)
{
    std::map<std::string, std::vector<std::string>> all;
    for (const char* t : kTables)
        all[t] = test::catalogueColumns(c, t);
    return all;
}

// Passes only when f throws an Error of category db. A missing error is recorded without ending
// the test, and an exception of another type passes through to the caller.
void expectDbError(const std::function<void()>& f)
{
    try {
        f();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.category(), "db") << e.what();
    }
}

class SchemaTest : public EngineTest {};

TEST_P(SchemaTest, TablesHaveTheDesignedColumnsAndKeys)
{
    auto c = openMigrated();
    const auto all = catalogue(*c);
    // Compared as a whole, so order, types, nullability and key membership all have to match.
    const std::vector<std::string> calecomp = {
        "CDFILIAL varchar(4) not null key", "CDPERIENTR varchar(2) not null key",
        "DTENTREGA date not null key",      "DTANTPROXENT date",
        "IDORIGEM char(1) not null",        "DTORIGEM date",
        "CDOPERULTALT varchar(10)",         "DTULTALT timestamp",
        "CDFILIORIG varchar(4)"};
    EXPECT_EQ(all.at("CALECOMP"), calecomp);
    const auto& perientr = all.at("PERIENTR");
    // Stops the test before size() - 2, which would wrap around to a huge index on a shorter list.
    ASSERT_GE(perientr.size(), 2u);
    // The closest-day rule made the holiday rule's column again, after the lead time.
    EXPECT_EQ(perientr[perientr.size() - 2], "QTDIASANTEC integer not null");
    EXPECT_EQ(perientr.back(), "IDREGRAFERI char(1) not null");
    const std::vector<std::string> filial = {
        "CDFILIAL varchar(4) not null key", "NMFILIAL varchar(30) not null",
        "IDCNTRRESC char(1) not null", "DTPROC date not null"};
    EXPECT_EQ(all.at("FILIAL"), filial);
    const std::vector<std::string> diasentr = {"CDPERIENTR varchar(2) not null key",
                                               "NRDIAENTR integer not null key",
                                               "NRINTERVALO integer not null"};
    EXPECT_EQ(all.at("DIASENTR"), diasentr);
    EXPECT_EQ(all.at("PARAMGERAL"), std::vector<std::string>{"IDRESTRFILIOPER char(1) not null"});
    EXPECT_EQ(all.at("OPERADOR").at(2), "DSSENHA varchar(255)");
    EXPECT_EQ(all.at("OPERADOR").back(), "NRGERACAO integer not null"); // migration 3
    const std::vector<std::string> apikey = {
        "IDAPIKEY integer not null key",   "CDOPERADOR varchar(10) not null",
        "NMCHAVE varchar(40) not null",    "DSHASHCHAVE varchar(64) not null",
        "DTCRIACAO varchar(20) not null",  "DTULTUSO varchar(20)"};
    EXPECT_EQ(all.at("APIKEY"), apikey); // migration 10
    // Covers the tables not spelled out above: each must at least have columns.
    for (const char* t : kTables)
        EXPECT_FALSE(all.at(t).empty()) << t;
}

TEST_P(SchemaTest, MigrateTwiceIsHarmless)
{
    auto c = openMigrated();
    EXPECT_EQ(schemaVersion(*c), latestSchemaVersion());
    // Stored before migrating again, so a repeated script that made the table anew would lose it.
    c->execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROC) VALUES ('0001', 'A', '2024-01-02')");
    migrate(*c);
    migrate(*c);
    EXPECT_EQ(c->select("SELECT CDFILIAL FROM FILIAL").rows.size(), 1u);
    // Two further runs must not have recorded anything again.
    EXPECT_EQ(recordedMigrations(*c), knownSchemaVersions());
    // A second program opening the same database finds it up to date.
    auto other = Connection::open(url());
    migrate(*other);
    EXPECT_EQ(schemaVersion(*other), latestSchemaVersion());
}

TEST_P(SchemaTest, ProgramsMigratingAtOnceApplyEachMigrationOnce)
{
    // Only prepares the empty database; the connection it returns is dropped and four new ones are
    // opened on the same URL.
    openFresh();
    // Filled completely before the first thread starts, because the threads hold references to its
    // elements, which growth would move. Opening beforehand also makes the threads compete in
    // migrate and not in open.
    std::vector<std::unique_ptr<Connection>> conns;
    for (int i = 0; i < 4; ++i)
        conns.push_back(Connection::open(url()));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (auto& c : conns) {
        // One connection per thread. An exception that left a thread would end the whole program,
        // so it is caught and counted, in an atomic because several threads may add at once.
        threads.emplace_back([&c, &failures] {
            try {
                migrate(*c);
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    // All threads must have ended before the count is read and conns[0] is used here.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(recordedMigrations(*conns[0]), knownSchemaVersions());
}

// The SCHEMA_VERSION table does not exist yet, and that must read as version 0 and not as an
// error.
TEST_P(SchemaTest, EmptyDatabaseHasVersionZero)
{
    auto c = openFresh();
    EXPECT_EQ(schemaVersion(*c), 0);
}

// The database is already up to date, so there is nothing to apply, and migrate must refuse a
// read-only connection all the same.
TEST_P(SchemaTest, ReadOnlyConnectionCannotMigrate)
{
    openMigrated();
    auto ro = Connection::open(url(), true);
    expectDbError([&] { migrate(*ro); });
}

TEST_P(SchemaTest, DefaultsFillTheFlags)
{
    auto c = openMigrated();
    // Names only the columns that need a value and leaves the rest to the defaults checked below.
    c->executeScript("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROC) VALUES ('0001', 'A', "
                     "'2024-01-02');\n"
                     "INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDTIPODIA) VALUES ('01', "
                     "'S', 'S');\n"
                     "INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA) VALUES ('0001', "
                     "'01', '2024-01-03');\n");
    // Joined without a condition: one row in each of three tables gives exactly one combined row.
    const DataPacket p = c->select("SELECT F.IDCNTRRESC, P.IDDIANUTIL, C.IDORIGEM, C.DTORIGEM, "
                                   "P.IDREGRAFERI, C.CDOPERULTALT, C.DTULTALT, C.CDFILIORIG "
                                   "FROM FILIAL F, PERIENTR P, CALECOMP C");
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0][0], Variant("N"));
    EXPECT_EQ(p.rows[0][1], Variant("N"));
    EXPECT_EQ(p.rows[0][2], Variant("M"));
    EXPECT_TRUE(p.rows[0][3].isNull());
    // Periodicities and days from before migration 4 keep moving holidays forward and show
    // no operator.
    EXPECT_EQ(p.rows[0][4], Variant("P"));
    // Columns 5 to 7 are CDOPERULTALT, DTULTALT and CDFILIORIG, which have no default.
    for (int i = 5; i < 8; ++i)
        EXPECT_TRUE(p.rows[0][i].isNull()) << i;
    // A letter outside the permitted rules is stopped by the database, whatever the program does.
    expectDbError([&] { c->execute("UPDATE PERIENTR SET IDREGRAFERI = 'X'"); });
    // Periodicities from before the lead time have none; it is 0 to 99 working days.
    EXPECT_EQ(c->select("SELECT QTDIASANTEC FROM PERIENTR").rows.at(0).at(0).toInteger(), 0);
    // The values just outside either end of the range.
    for (const char* lead : {"-1", "100"}) {
        SCOPED_TRACE(lead);
        expectDbError([&] { c->execute(std::string("UPDATE PERIENTR SET QTDIASANTEC = ") + lead); });
    }
    // The upper end itself is allowed; a refusal would throw and fail the test.
    c->execute("UPDATE PERIENTR SET QTDIASANTEC = 99");
}

TEST_P(SchemaTest, KeysAndForeignKeysHold)
{
    auto c = openMigrated();
    c->execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROC) VALUES ('0001', 'A', '2024-01-02')");
    c->execute("INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDTIPODIA) VALUES ('01', 'S', 'S')");
    const char* day = "INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA) "
                      "VALUES (:P_F, :P_P, :P_D)";
    // This insert is valid and must succeed. Each of the following ones breaks one rule: first the
    // repeated key, then a CDFILIAL and a CDPERIENTR that have no parent row.
    c->execute(day, Params().set("P_F", "0001").set("P_P", "01").set("P_D", Date(2024, 1, 3)));
    expectDbError([&] {
        c->execute(day, Params().set("P_F", "0001").set("P_P", "01").set("P_D", Date(2024, 1, 3)));
    });
    expectDbError([&] {
        c->execute(day, Params().set("P_F", "0099").set("P_P", "01").set("P_D", Date(2024, 1, 4)));
    });
    expectDbError([&] {
        c->execute(day, Params().set("P_F", "0001").set("P_P", "99").set("P_D", Date(2024, 1, 4)));
    });
    // Branch 0001 exists, so NOBODY is the value with no row behind it.
    expectDbError([&] { c->execute("INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) "
                                   "VALUES ('0001', 'NOBODY')"); });
}

TEST_P(SchemaTest, OnlyRealDaysAreStored)
{
    auto c = openMigrated();
    // A day February never has, a leap day in a common year, a thirteenth month and plain words:
    // no engine may take these.
    std::vector<std::string> bad = {"2024-02-30", "2023-02-29", "2024-13-01", "not a day"};
    // SQLite keeps the text itself, so only the one form may go in.
    if (engine() == Engine::SQLite)
        bad.insert(bad.end(), {"05/03/2024", "2024-3-5", "2024-03-05 10:00", "2460370.5"});
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        expectDbError([&] {
            // The key can stay the same in each round because no insert may succeed and leave a
            // row to collide with.
            c->execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROC) VALUES ('0001', 'A', :D)",
                       Params().set("D", text));
        });
    }
}

// A database at version 11 with periodicities in use, and a column some other migration
// added to PERIENTR, takes the closest-day rule: every row and column is kept with its
// values, the foreign keys to PERIENTR still hold and the check lets only the four rules in.
TEST_P(SchemaTest, ClosestDayRuleKeepsThePeriodicitiesAndWhatRefersToThem)
{
    auto c = openFresh();
    c->executeScript("CREATE TABLE SCHEMA_VERSION (NRVERSAO integer NOT NULL, DSVERSAO "
                     "varchar(100) NOT NULL, PRIMARY KEY (NRVERSAO))");
    // Running a script does not record it, so each number is entered by hand; otherwise migrate
    // would begin again at 1 on tables that exist. After the loop the database stands at version
    // 11.
    for (int v = 1; v <= 11; ++v) {
        c->executeScript(Internal::migrationScript(v, engine()));
        c->execute("INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (:V, 'before')",
                   Params().set("V", v));
    }
    // Uses three different rules, A, D and P, and adds rows in DIASENTR and CALECOMP that refer to
    // PERIENTR, so there is something to lose on both sides.
    c->executeScript(
        "ALTER TABLE PERIENTR ADD COLUMN NRPRAZO integer NOT NULL DEFAULT 0;\n"
        "INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROC) VALUES ('0001', 'A', '2024-01-02');\n"
        "INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDTIPODIA, IDDIANUTIL, IDREGRAFERI, "
        "NRPRAZO) VALUES ('01', 'Segunda', 'S', 'S', 'A', 3), ('02', 'Dia 5', 'M', 'N', 'D', 0),"
        " ('03', 'Sexta', 'S', 'S', 'P', 1);\n"
        "INSERT INTO DIASENTR (CDPERIENTR, NRDIAENTR) VALUES ('01', 2), ('02', 5);\n"
        "INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA) VALUES ('0001', '01', "
        "'2024-01-08');\n");
    const char* everything = "SELECT CDPERIENTR, NMPERIENTR, IDDIANUTIL, IDTIPODIA, IDREGRAFERI,"
                             " NRPRAZO FROM PERIENTR ORDER BY CDPERIENTR";
    // Rows and columns are both noted before migrate runs, the columns with NRPRAZO among them.
    const auto before = c->select(everything).rows;
    const auto columnsBefore = test::catalogueColumns(*c, "PERIENTR");
    migrate(*c);
    EXPECT_EQ(schemaVersion(*c), latestSchemaVersion());
    EXPECT_EQ(c->select(everything).rows, before);
    auto columns = test::catalogueColumns(*c, "PERIENTR");
    EXPECT_EQ(columns.back(), "IDREGRAFERI char(1) not null");
    // The migration moves IDREGRAFERI to the end, so the order differs from before. Sorting both
    // lists compares the set of columns alone.
    std::sort(columns.begin(), columns.end());
    auto expectedColumns = columnsBefore;
    std::sort(expectedColumns.begin(), expectedColumns.end());
    EXPECT_EQ(columns, expectedColumns);
    // The rows that refer to PERIENTR must come through its change untouched.
    EXPECT_EQ(c->select("SELECT CDPERIENTR FROM DIASENTR").rows.size(), 2u);
    EXPECT_EQ(c->select("SELECT CDPERIENTR FROM CALECOMP").rows.size(), 1u);

    // C is the rule that the migration adds; it was not among the values stored before.
    c->execute("UPDATE PERIENTR SET IDREGRAFERI = 'C' WHERE CDPERIENTR = '03'");
    // Leaves the rule out to show that the remade column still has its default, P.
    c->execute("INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDTIPODIA) VALUES ('04', 'N', 'S')");
    EXPECT_EQ(c->select("SELECT IDREGRAFERI FROM PERIENTR WHERE CDPERIENTR = '04'").rows.at(0)
                  .at(0),
              Variant("P"));
    // The lower case c shows that the check tells case apart.
    for (const char* bad : {"X", "c", ""}) {
        SCOPED_TRACE(bad);
        expectDbError([&] {
            c->execute("UPDATE PERIENTR SET IDREGRAFERI = :R WHERE CDPERIENTR = '03'",
                       Params().set("R", std::string(bad)));
        });
    }
    // Periodicity 01 still has rows in DIASENTR and CALECOMP, so deleting it must be refused. The
    // two inserts after it try the same keys from the other side, with a parent that does not
    // exist.
    expectDbError([&] { c->execute("DELETE FROM PERIENTR WHERE CDPERIENTR = '01'"); });
    expectDbError([&] {
        c->execute("INSERT INTO DIASENTR (CDPERIENTR, NRDIAENTR) VALUES ('99', 1)");
    });
    expectDbError([&] {
        c->execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA) VALUES ('0001', "
                   "'99', '2024-01-09')");
    });
}

INSTANTIATE_TEST_SUITE_P(Engines, SchemaTest, ::testing::ValuesIn(hostfw::test::allEngines()),
                         hostfw::test::engineTestName);

// Needs both engines within one test, so it cannot take the engine as a parameter, and it is
// skipped when PostgreSQL is unavailable.
TEST(SchemaBothEngines, CataloguesListTheSameColumns)
{
    const std::string reason = hostfw::test::unavailableReason(Engine::PostgreSQL);
    if (!reason.empty())
        GTEST_SKIP() << reason;
    auto lite = Connection::open(hostfw::test::freshDatabaseUrl(Engine::SQLite));
    auto pg = Connection::open(hostfw::test::freshDatabaseUrl(Engine::PostgreSQL));
    migrate(*lite);
    migrate(*pg);
    const auto a = catalogue(*lite);
    const auto b = catalogue(*pg);
    for (const char* t : kTables) {
        SCOPED_TRACE(t);
        // Compares the lists as they stand, so a different column order between the engines fails
        // as well.
        EXPECT_EQ(a.at(t), b.at(t));
    }
}

} // namespace
} // namespace hostfw::db
