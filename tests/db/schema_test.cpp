#include "platform/db/schema.h"

#include "platform/core/errors.h"
#include "tests/support/test_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <thread>

namespace hostfw::db {
namespace {

using test::EngineTest;

const char* const kTables[] = {"FILIAL",   "PERIENTR", "DIASENTR",     "FERICOMP",
                               "PARAMGERAL", "OPERADOR", "FILIOPER",   "GRUPFILI",
                               "FILIGRUPFILI", "CALECOMP", "CALEVERS", "SCHEMA_VERSION"};

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return s;
}

// Each column as "NAME type [not null] [key]" from the engine's own catalogue.
std::vector<std::string> catalogueColumns(Connection& c, const std::string& table)
{
    std::vector<std::string> out;
    if (c.engine() == Engine::SQLite) {
        const DataPacket p = c.select(
            "SELECT name, type, \"notnull\", pk FROM pragma_table_info(:T) ORDER BY cid",
            Params().set("T", table));
        for (const Row& r : p.rows) {
            out.push_back(r[0].toText() + " " + lower(r[1].toText())
                          + (r[2].toInteger() ? " not null" : "") + (r[3].toInteger() ? " key" : ""));
        }
        return out;
    }
    const DataPacket p = c.select(
        "SELECT upper(c.column_name) AS NAME, c.data_type, c.character_maximum_length, "
        "c.is_nullable, (SELECT count(*) FROM information_schema.table_constraints t "
        "JOIN information_schema.key_column_usage k ON k.constraint_name = t.constraint_name "
        "AND k.table_schema = t.table_schema WHERE t.constraint_type = 'PRIMARY KEY' "
        "AND t.table_name = c.table_name AND t.table_schema = c.table_schema "
        "AND k.column_name = c.column_name) AS ISKEY "
        "FROM information_schema.columns c WHERE c.table_schema = current_schema() "
        "AND c.table_name = lower(:T) ORDER BY c.ordinal_position",
        Params().set("T", table));
    for (const Row& r : p.rows) {
        std::string type = r[1].toText();
        if (type == "character varying")
            type = "varchar(" + r[2].toText() + ")";
        else if (type == "character")
            type = "char(" + r[2].toText() + ")";
        out.push_back(r[0].toText() + " " + type + (r[3].toText() == "NO" ? " not null" : "")
                      + (r[4].toInteger() ? " key" : ""));
    }
    return out;
}

std::map<std::string, std::vector<std::string>> catalogue(Connection& c)
{
    std::map<std::string, std::vector<std::string>> all;
    for (const char* t : kTables)
        all[t] = catalogueColumns(c, t);
    return all;
}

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
    const std::vector<std::string> calecomp = {
        "CDFILIAL varchar(4) not null key", "CDPERIENTR varchar(2) not null key",
        "DTENTREGA date not null key",      "DTANTPROXENT date",
        "IDORIGEM char(1) not null",        "DTORIGEM date"};
    EXPECT_EQ(all.at("CALECOMP"), calecomp);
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
    for (const char* t : kTables)
        EXPECT_FALSE(all.at(t).empty()) << t;
}

TEST_P(SchemaTest, MigrateTwiceIsHarmless)
{
    auto c = openMigrated();
    EXPECT_EQ(schemaVersion(*c), latestSchemaVersion());
    c->execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROC) VALUES ('0001', 'A', '2024-01-02')");
    migrate(*c);
    migrate(*c);
    EXPECT_EQ(c->select("SELECT CDFILIAL FROM FILIAL").rows.size(), 1u);
    EXPECT_EQ(c->select("SELECT NRVERSAO FROM SCHEMA_VERSION").rows.size(),
              static_cast<std::size_t>(latestSchemaVersion()));
    // A second program opening the same database finds it up to date.
    auto other = Connection::open(url());
    migrate(*other);
    EXPECT_EQ(schemaVersion(*other), latestSchemaVersion());
}

TEST_P(SchemaTest, ProgramsMigratingAtOnceApplyEachMigrationOnce)
{
    openFresh();
    std::vector<std::unique_ptr<Connection>> conns;
    for (int i = 0; i < 4; ++i)
        conns.push_back(Connection::open(url()));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (auto& c : conns) {
        threads.emplace_back([&c, &failures] {
            try {
                migrate(*c);
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(conns[0]->select("SELECT NRVERSAO FROM SCHEMA_VERSION").rows.size(),
              static_cast<std::size_t>(latestSchemaVersion()));
}

TEST_P(SchemaTest, EmptyDatabaseHasVersionZero)
{
    auto c = openFresh();
    EXPECT_EQ(schemaVersion(*c), 0);
}

TEST_P(SchemaTest, ReadOnlyConnectionCannotMigrate)
{
    openMigrated();
    auto ro = Connection::open(url(), true);
    expectDbError([&] { migrate(*ro); });
}

TEST_P(SchemaTest, DefaultsFillTheFlags)
{
    auto c = openMigrated();
    c->executeScript("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROC) VALUES ('0001', 'A', "
                     "'2024-01-02');\n"
                     "INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDTIPODIA) VALUES ('01', "
                     "'S', 'S');\n"
                     "INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA) VALUES ('0001', "
                     "'01', '2024-01-03');\n");
    const DataPacket p = c->select("SELECT F.IDCNTRRESC, P.IDDIANUTIL, C.IDORIGEM, C.DTORIGEM "
                                   "FROM FILIAL F, PERIENTR P, CALECOMP C");
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0][0], Variant("N"));
    EXPECT_EQ(p.rows[0][1], Variant("N"));
    EXPECT_EQ(p.rows[0][2], Variant("M"));
    EXPECT_TRUE(p.rows[0][3].isNull());
}

TEST_P(SchemaTest, KeysAndForeignKeysHold)
{
    auto c = openMigrated();
    c->execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROC) VALUES ('0001', 'A', '2024-01-02')");
    c->execute("INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDTIPODIA) VALUES ('01', 'S', 'S')");
    const char* day = "INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA) "
                      "VALUES (:P_F, :P_P, :P_D)";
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
    expectDbError([&] { c->execute("INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) "
                                   "VALUES ('0001', 'NOBODY')"); });
}

TEST_P(SchemaTest, OnlyRealDaysAreStored)
{
    auto c = openMigrated();
    std::vector<std::string> bad = {"2024-02-30", "2023-02-29", "2024-13-01", "not a day"};
    // SQLite keeps the text itself, so only the one form may go in.
    if (engine() == Engine::SQLite)
        bad.insert(bad.end(), {"05/03/2024", "2024-3-5", "2024-03-05 10:00", "2460370.5"});
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        expectDbError([&] {
            c->execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROC) VALUES ('0001', 'A', :D)",
                       Params().set("D", text));
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, SchemaTest, ::testing::ValuesIn(test::allEngines()),
                         test::engineTestName);

TEST(SchemaBothEngines, CataloguesListTheSameColumns)
{
    const std::string reason = test::unavailableReason(Engine::PostgreSQL);
    if (!reason.empty())
        GTEST_SKIP() << reason;
    auto lite = Connection::open(test::freshDatabaseUrl(Engine::SQLite));
    auto pg = Connection::open(test::freshDatabaseUrl(Engine::PostgreSQL));
    migrate(*lite);
    migrate(*pg);
    const auto a = catalogue(*lite);
    const auto b = catalogue(*pg);
    for (const char* t : kTables) {
        SCOPED_TRACE(t);
        EXPECT_EQ(a.at(t), b.at(t));
    }
}

} // namespace
} // namespace hostfw::db
