#include "platform/db/schema.h"

#include "platform/db/db_error.h"
#include "platform/db/dialect.h"
#include "platform/db/schema_scripts.h"

#include <set>
#include <vector>

namespace hostfw::db {

namespace {

struct Migration {
    int version;
    const char* description;
    const char* (*script)(Engine);
};

// One row per branch whose version every change of the branch's calendar bumps: the row
// lock that serializes writers of a branch, and the version a cache of answers checks. The
// same text on both engines; branches inserted later get their row when first changed.
const char* branchVersionScript(Engine)
{
    return "CREATE TABLE CALEVERS (\n"
           "    CDFILIAL varchar(4) NOT NULL,\n"
           "    NRVERSAO integer NOT NULL DEFAULT 0,\n"
           "    PRIMARY KEY (CDFILIAL),\n"
           "    FOREIGN KEY (CDFILIAL) REFERENCES FILIAL (CDFILIAL) ON DELETE CASCADE\n"
           ");\n"
           "INSERT INTO CALEVERS (CDFILIAL, NRVERSAO) SELECT CDFILIAL, 0 FROM FILIAL;\n";
}

// The operator's credential generation, which every sign-in token carries: a call whose token
// names another generation is refused. The trigger bumps it whenever the password changes or
// the operator stops being active, also by an administrator's own SQL, so a token ended that
// way stays ended when the operator is active again.
const char* credentialGenerationScript(Engine engine)
{
    if (engine == Engine::SQLite)
        return "ALTER TABLE OPERADOR ADD COLUMN NRGERACAO integer NOT NULL DEFAULT 0;\n"
               "CREATE TRIGGER OPERADOR_NRGERACAO AFTER UPDATE OF DSSENHA, IDATIVO ON OPERADOR\n"
               "FOR EACH ROW WHEN NEW.DSSENHA IS NOT OLD.DSSENHA\n"
               "    OR (OLD.IDATIVO = 'S' AND NEW.IDATIVO <> 'S')\n"
               "BEGIN\n"
               "    UPDATE OPERADOR SET NRGERACAO = OLD.NRGERACAO + 1\n"
               "    WHERE CDOPERADOR = NEW.CDOPERADOR;\n"
               "END;\n";
    return "ALTER TABLE OPERADOR ADD COLUMN NRGERACAO integer NOT NULL DEFAULT 0;\n"
           "CREATE FUNCTION OPERADOR_NRGERACAO() RETURNS trigger LANGUAGE plpgsql AS $$\n"
           "BEGIN\n"
           "    IF NEW.DSSENHA IS DISTINCT FROM OLD.DSSENHA\n"
           "       OR (OLD.IDATIVO = 'S' AND NEW.IDATIVO <> 'S') THEN\n"
           "        NEW.NRGERACAO := OLD.NRGERACAO + 1;\n"
           "    END IF;\n"
           "    RETURN NEW;\n"
           "END $$;\n"
           "CREATE TRIGGER OPERADOR_NRGERACAO BEFORE UPDATE ON OPERADOR\n"
           "FOR EACH ROW EXECUTE FUNCTION OPERADOR_NRGERACAO();\n";
}

// Append only: a released migration never changes, a new one takes the next number.
const std::vector<Migration>& migrations()
{
    static const std::vector<Migration> list = {
        {1, "Purchase calendar tables", &Internal::baseSchemaScript},
        {2, "Calendar version per branch", &branchVersionScript},
        {3, "Credential generation per operator", &credentialGenerationScript},
    };
    return list;
}

const char* const kVersionTable =
    "CREATE TABLE IF NOT EXISTS SCHEMA_VERSION (\n"
    "    NRVERSAO integer NOT NULL,\n"
    "    DSVERSAO varchar(100) NOT NULL,\n"
    "    PRIMARY KEY (NRVERSAO)\n"
    ")";

std::set<int> appliedVersions(Connection& c)
{
    std::set<int> versions;
    for (const Row& row : c.select("SELECT NRVERSAO FROM SCHEMA_VERSION").rows)
        versions.insert(static_cast<int>(row.at(0).toInteger()));
    return versions;
}

int currentVersion(Connection& c)
{
    const DataPacket p =
        c.select("SELECT COALESCE(MAX(NRVERSAO), 0) AS NRVERSAO FROM SCHEMA_VERSION");
    return static_cast<int>(p.rows.at(0).at(0).toInteger());
}

bool hasVersionTable(Connection& c)
{
    return !c.select(c.dialect().tableExists(), Params().set("P_TABLE", "SCHEMA_VERSION"))
                .rows.empty();
}

} // namespace

void migrate(Connection& connection)
{
    if (connection.readOnly())
        throw Error("db", "The schema cannot be changed through a read-only connection");
    try {
        try {
            connection.executeScript(kVersionTable);
        } catch (const Error&) {
            // Another program created it at the same moment (PostgreSQL reports the race).
            if (!hasVersionTable(connection))
                throw;
        }
        Transaction t(connection);
        // A second program migrating at the same time waits here, then sees the new version.
        if (const std::string lock = connection.dialect().lockForMigration("SCHEMA_VERSION");
            !lock.empty())
            connection.executeScript(lock);
        // Each migration not listed yet, not only those past the highest: migrations made side
        // by side may reach a database in any order.
        const std::set<int> applied = appliedVersions(connection);
        for (const Migration& m : migrations()) {
            if (applied.contains(m.version))
                continue;
            connection.executeScript(m.script(connection.engine()));
            connection.execute("INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) "
                               "VALUES (:P_NRVERSAO, :P_DSVERSAO)",
                               Params()
                                   .set("P_NRVERSAO", m.version)
                                   .set("P_DSVERSAO", m.description));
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
    return hasVersionTable(connection) ? currentVersion(connection) : 0;
}

int latestSchemaVersion()
{
    return migrations().back().version;
}

} // namespace hostfw::db
