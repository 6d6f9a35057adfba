#include "platform/db/schema.h"

#include "platform/db/db_error.h"
#include "platform/db/dialect.h"
#include "platform/db/schema_scripts.h"

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace hostfw::db {

namespace {

// A migration's statements are platform/db/migration_NNN.<engine>.sql, one per engine.
struct Migration {
    int version;
    const char* description;
    const char* script(Engine engine) const
    {
        const char* text = Internal::migrationScript(version, engine);
        if (text == nullptr)
            throw Error("db", "Migration " + std::to_string(version)
                                  + " has no script for this engine");
        return text;
    }
};

// Append only: a released migration never changes, a new one takes the next number.
const std::vector<Migration>& migrations()
{
    static const std::vector<Migration> list = {
        {1, "Purchase calendar tables"},
        {2, "Calendar version per branch"},
        {3, "Credential generation per operator"},
        {4, "Day changes and holiday rule"},
        {5, "Change history of the calendars"},
        {6, "Calendar feed keys"},
        {7, "Origin branch in the change history"},
        {8, "Indexes of the change history"},
        {9, "Keys of changing calls"},
        {10, "Service keys"},
        {11, "Lead time of the periodicities"},
        {12, "Closest working day holiday rule"},
        {13, "Notices of changes"},
    };
    return list;
}

const char* const kVersionTable =
    "CREATE TABLE IF NOT EXISTS SCHEMA_VERSION (\n"
    "    NRVERSAO integer NOT NULL,\n"
    "    DSVERSAO varchar(100) NOT NULL,\n"
    "    PRIMARY KEY (NRVERSAO)\n"
    ")";

// The migrations applied, as SCHEMA_VERSION lists them.
std::set<int> appliedVersions(Connection& c)
{
    std::set<int> versions;
    for (const Row& r : c.select("SELECT NRVERSAO FROM SCHEMA_VERSION").rows)
        versions.insert(static_cast<int>(r.at(0).toInteger()));
    return versions;
}

int currentVersion(Connection& c)
{
    const DataPacket p =
        c.select("SELECT COALESCE(MAX(NRVERSAO), 0) AS NRVERSAO FROM SCHEMA_VERSION");
    return static_cast<int>(p.rows.at(0).at(0).toInteger());
}

bool hasTable(Connection& c, const std::string& table)
{
    return !c.select(c.dialect().tableExists(), Params().set("P_TABLE", table)).rows.empty();
}

// The tables a script creates, upper-cased.
std::vector<std::string> createdTables(const std::string& script)
{
    static const std::regex create(R"(CREATE\s+TABLE\s+(IF\s+NOT\s+EXISTS\s+)?(\w+))",
                                   std::regex::icase);
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(script.begin(), script.end(), create);
         it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[2].str();
        for (char& ch : name)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        out.push_back(name);
    }
    return out;
}

void recordVersion(Connection& c, const Migration& m)
{
    c.execute("INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (:P_NRVERSAO, :P_DSVERSAO)",
              Params().set("P_NRVERSAO", m.version).set("P_DSVERSAO", m.description));
}

// A database built from the published schema files before they recorded their version holds
// migration 1's tables and no SCHEMA_VERSION row: it is taken as version 1. Tables that fit
// no such database are refused rather than guessed at.
int adoptUnversioned(Connection& c)
{
    const auto& list = migrations();
    const std::vector<std::string> base = createdTables(list.front().script(c.engine()));
    std::size_t present = 0;
    for (const std::string& t : base)
        present += hasTable(c, t) ? 1 : 0;
    if (present == 0)
        return 0;
    bool later = false;
    for (std::size_t i = 1; i < list.size() && !later; ++i)
        for (const std::string& t : createdTables(list[i].script(c.engine())))
            later = later || hasTable(c, t);
    if (present != base.size() || later)
        throw Error("db", "The database holds tables of this program but no SCHEMA_VERSION "
                          "rows that say which migrations built them: build it again with "
                          "cmpserver init, or add the rows of db/schema.*.sql that fit it");
    recordVersion(c, list.front());
    return list.front().version;
}

} // namespace

void migrate(Connection& connection)
{
    if (connection.readOnly())
        throw Error("db", "The schema cannot be changed through a read-only connection");
    try {
        // One transaction: a failed migration leaves the database as it was, version table
        // included.
        Transaction t(connection);
        // A second program migrating at the same time waits here, then sees the new version.
        if (const std::string lock = connection.dialect().lockForMigration("SCHEMA_VERSION");
            !lock.empty())
            connection.executeScript(lock);
        connection.executeScript(kVersionTable);
        int current = currentVersion(connection);
        if (current == 0)
            current = adoptUnversioned(connection);
        if (current > latestSchemaVersion())
            throw Error("db", "The database has schema version " + std::to_string(current)
                                  + ", newer than this program knows ("
                                  + std::to_string(latestSchemaVersion())
                                  + "): install the newer cmpserver");
        // By number, not by the highest one: work merged later may bring a lower number.
        const std::set<int> applied = appliedVersions(connection);
        for (const Migration& m : migrations()) {
            if (applied.count(m.version) != 0)
                continue;
            connection.executeScript(m.script(connection.engine()));
            recordVersion(connection, m);
        }
        t.commit();
    } catch (const DbError& e) {
        throw e.withContext("Updating the schema of " + connection.safeUrl());
    } catch (const Error& e) {
        throw e.withContext("Updating the schema of " + connection.safeUrl());
    }
}

int schemaVersion(Connection& connection)
{
    return hasTable(connection, "SCHEMA_VERSION") ? currentVersion(connection) : 0;
}


int latestSchemaVersion()
{
    return migrations().back().version;
}

std::vector<int> knownSchemaVersions()
{
    std::vector<int> versions;
    for (const Migration& m : migrations())
        versions.push_back(m.version);
    return versions;
}

} // namespace hostfw::db
