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

// Who changed each day last and, for exported days, the branch they came from; and how a
// periodicity places a delivery that falls on a purchase holiday: 'P' the next working day (as
// before, so existing periodicities keep it), 'A' the previous one, 'D' dropped. The same text
// on both engines; existing days keep nulls.
const char* originAndHolidayRuleScript(Engine)
{
    return "ALTER TABLE CALECOMP ADD COLUMN CDOPERULTALT varchar(10) NULL;\n"
           "ALTER TABLE CALECOMP ADD COLUMN DTULTALT timestamp NULL;\n"
           "ALTER TABLE CALECOMP ADD COLUMN CDFILIORIG varchar(4) NULL;\n"
           "ALTER TABLE PERIENTR ADD COLUMN IDREGRAFERI char(1) NOT NULL DEFAULT 'P'\n"
           "    CHECK (IDREGRAFERI IN ('P', 'A', 'D'));\n";
}

// The change history: one CALEHIST row per changing call (who, when, which method with its
// arguments, and the batch it undoes when it is an undo), the series it touched with its
// counts, and in CALEHISTDIA only the days whose row differs, as they were before (ANT) and
// after (NOV); a null IDORIGEM means no row on that side. The time is UTC text on both
// engines, "YYYY-MM-DDTHH:MM:SSZ".
const char* historyScript(Engine engine)
{
    // The engines differ only in how the batch number is given and how a date is checked.
    const auto script = [](const char* batchKey, const char* dateCheck) {
        return std::string("CREATE TABLE CALEHIST (\n"
                           "    NRLOTE ") + batchKey + ",\n"
               "    CDOPERADOR varchar(10) NOT NULL,\n"
               "    DTHRALTER varchar(20) NOT NULL,\n"
               "    NMMETODO varchar(30) NOT NULL,\n"
               "    DSARGUMENTOS text NOT NULL,\n"
               "    NRLOTEDESF integer NULL REFERENCES CALEHIST (NRLOTE),\n"
               "    PRIMARY KEY (NRLOTE)\n"
               ");\n"
               "CREATE TABLE CALEHISTSERIE (\n"
               "    NRLOTE integer NOT NULL REFERENCES CALEHIST (NRLOTE),\n"
               "    CDFILIAL varchar(4) NOT NULL,\n"
               "    CDPERIENTR varchar(2) NOT NULL,\n"
               "    QTINCL integer NOT NULL DEFAULT 0,\n"
               "    QTEXCL integer NOT NULL DEFAULT 0,\n"
               "    PRIMARY KEY (NRLOTE, CDFILIAL, CDPERIENTR)\n"
               ");\n"
               "CREATE INDEX CALEHISTSERIE_SERIE ON CALEHISTSERIE (CDFILIAL, CDPERIENTR, NRLOTE);\n"
               "CREATE TABLE CALEHISTDIA (\n"
               "    NRLOTE integer NOT NULL REFERENCES CALEHIST (NRLOTE),\n"
               "    CDFILIAL varchar(4) NOT NULL,\n"
               "    CDPERIENTR varchar(2) NOT NULL,\n"
               "    DTENTREGA date NOT NULL" + dateCheck + ",\n"
               "    IDORIGEMANT char(1) NULL,\n"
               "    DTORIGEMANT date NULL,\n"
               "    IDORIGEMNOV char(1) NULL,\n"
               "    DTORIGEMNOV date NULL,\n"
               "    PRIMARY KEY (NRLOTE, CDFILIAL, CDPERIENTR, DTENTREGA)\n"
               ");\n"
               "CREATE INDEX CALEHISTDIA_DIA\n"
               "    ON CALEHISTDIA (CDFILIAL, CDPERIENTR, DTENTREGA, NRLOTE);\n";
    };
    // An integer primary key is SQLite's row id: numbered on insert.
    static const std::string sqlite =
        script("integer NOT NULL", " CHECK (date(DTENTREGA, '+0 days') IS DTENTREGA)");
    static const std::string postgresql =
        script("integer GENERATED BY DEFAULT AS IDENTITY NOT NULL", "");
    return (engine == Engine::SQLite ? sqlite : postgresql).c_str();
}

// Keys of the read-only calendar feeds: only a hash of each key is kept (the key itself is
// shown once, when made); a key goes with its operator.
const char* feedKeyScript(Engine engine)
{
    if (engine == Engine::PostgreSQL)
        return "CREATE TABLE FEEDKEY (\n"
               "    IDFEEDKEY integer GENERATED BY DEFAULT AS IDENTITY,\n"
               "    CDOPERADOR varchar(10) NOT NULL,\n"
               "    DSHASHCHAVE varchar(64) NOT NULL,\n"
               "    DTCRIACAO varchar(20) NOT NULL,\n"
               "    PRIMARY KEY (IDFEEDKEY),\n"
               "    UNIQUE (DSHASHCHAVE),\n"
               "    FOREIGN KEY (CDOPERADOR) REFERENCES OPERADOR (CDOPERADOR) ON DELETE CASCADE\n"
               ");\n";
    // An integer primary key is SQLite's row id: numbered on insert.
    return "CREATE TABLE FEEDKEY (\n"
           "    IDFEEDKEY integer NOT NULL,\n"
           "    CDOPERADOR varchar(10) NOT NULL,\n"
           "    DSHASHCHAVE varchar(64) NOT NULL,\n"
           "    DTCRIACAO varchar(20) NOT NULL,\n"
           "    PRIMARY KEY (IDFEEDKEY),\n"
           "    UNIQUE (DSHASHCHAVE),\n"
           "    FOREIGN KEY (CDOPERADOR) REFERENCES OPERADOR (CDOPERADOR) ON DELETE CASCADE\n"
           ");\n";
}

// The branch an exported day came from, on both sides of a day's change, so that an undo
// puts such a day back whole. Batches recorded before keep nulls.
const char* historyOriginBranchScript(Engine)
{
    return "ALTER TABLE CALEHISTDIA ADD COLUMN CDFILIORIGANT varchar(4) NULL;\n"
           "ALTER TABLE CALEHISTDIA ADD COLUMN CDFILIORIGNOV varchar(4) NULL;\n";
}

// The reads the history serves as it grows for years: which batch undid a batch (the history
// window's column, the undo's checks, and the foreign key check of every batch pruned). A
// series' batches in order have had their index since the history began.
const char* historyIndexScript(Engine)
{
    return "CREATE INDEX CALEHIST_DESF ON CALEHIST (NRLOTEDESF);\n";
}

// The key a client gives a changing call, so that a call sent again after a failure between
// client and server is answered from its record instead of running twice. Written in the
// change's own transaction; kept for a day at least, then pruned by the time it was made.
const char* callKeyScript(Engine)
{
    return "CREATE TABLE CHAVECHAMADA (\n"
           "    CDCHAVE varchar(64) NOT NULL,\n"
           "    CDOPERADOR varchar(10) NOT NULL,\n"
           "    NMMETODO varchar(30) NOT NULL,\n"
           "    DSHASHARGS varchar(64) NOT NULL,\n"
           "    DSRESPOSTA text NULL,\n"
           "    DTHRCRIACAO varchar(20) NOT NULL,\n"
           "    PRIMARY KEY (CDCHAVE)\n"
           ");\n"
           "CREATE INDEX CHAVECHAMADA_CRIACAO ON CHAVECHAMADA (DTHRCRIACAO);\n";
}

// Keys of the programs that call the server in an operator's name: like the feed keys, only
// a hash of each is kept; a key has a name, for the administrator, and the time of its last
// use (recorded at most hourly).
const char* serviceKeyScript(Engine engine)
{
    const auto script = [](const char* idColumn) {
        return std::string("CREATE TABLE APIKEY (\n"
                           "    IDAPIKEY ") + idColumn + ",\n"
               "    CDOPERADOR varchar(10) NOT NULL,\n"
               "    NMCHAVE varchar(40) NOT NULL,\n"
               "    DSHASHCHAVE varchar(64) NOT NULL,\n"
               "    DTCRIACAO varchar(20) NOT NULL,\n"
               "    DTULTUSO varchar(20) NULL,\n"
               "    PRIMARY KEY (IDAPIKEY),\n"
               "    UNIQUE (DSHASHCHAVE),\n"
               "    FOREIGN KEY (CDOPERADOR) REFERENCES OPERADOR (CDOPERADOR) ON DELETE CASCADE\n"
               ");\n";
    };
    // An integer primary key is SQLite's row id: numbered on insert.
    static const std::string sqlite = script("integer NOT NULL");
    static const std::string postgresql = script("integer GENERATED BY DEFAULT AS IDENTITY");
    return (engine == Engine::SQLite ? sqlite : postgresql).c_str();
}

// What a server that trusts its cached answers between notifications must hear of: every
// calendar version bump, by branch (the payload), and any change of what decides who may
// read what (operators, their branches, the restriction, the branches themselves), with an
// empty payload. A notification goes out when its transaction commits, so also an
// administrator's own SQL is heard. SQLite has no notifications: nothing there.
const char* changeNoticeScript(Engine engine)
{
    if (engine == Engine::SQLite)
        return "-- No notifications on SQLite.\n";
    return "CREATE FUNCTION CMP_AVISO_VERSAO() RETURNS trigger LANGUAGE plpgsql AS $$\n"
           "BEGIN\n"
           "    PERFORM pg_notify('cmp_avisos', NEW.CDFILIAL);\n"
           "    RETURN NULL;\n"
           "END $$;\n"
           "CREATE TRIGGER CALEVERS_AVISO AFTER INSERT OR UPDATE ON CALEVERS\n"
           "FOR EACH ROW EXECUTE FUNCTION CMP_AVISO_VERSAO();\n"
           "CREATE FUNCTION CMP_AVISO_ACESSO() RETURNS trigger LANGUAGE plpgsql AS $$\n"
           "BEGIN\n"
           "    PERFORM pg_notify('cmp_avisos', '');\n"
           "    RETURN NULL;\n"
           "END $$;\n"
           "CREATE TRIGGER OPERADOR_AVISO AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE\n"
           "ON OPERADOR FOR EACH STATEMENT EXECUTE FUNCTION CMP_AVISO_ACESSO();\n"
           "CREATE TRIGGER FILIOPER_AVISO AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE\n"
           "ON FILIOPER FOR EACH STATEMENT EXECUTE FUNCTION CMP_AVISO_ACESSO();\n"
           "CREATE TRIGGER PARAMGERAL_AVISO AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE\n"
           "ON PARAMGERAL FOR EACH STATEMENT EXECUTE FUNCTION CMP_AVISO_ACESSO();\n"
           "CREATE TRIGGER FILIAL_AVISO AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE\n"
           "ON FILIAL FOR EACH STATEMENT EXECUTE FUNCTION CMP_AVISO_ACESSO();\n"
           "CREATE TRIGGER CALEVERS_AVISO_TRUNCATE AFTER DELETE OR TRUNCATE\n"
           "ON CALEVERS FOR EACH STATEMENT EXECUTE FUNCTION CMP_AVISO_ACESSO();\n";
}

// Append only: a released migration never changes, a new one takes the next number.
const std::vector<Migration>& migrations()
{
    static const std::vector<Migration> list = {
        {1, "Purchase calendar tables", &Internal::baseSchemaScript},
        {2, "Calendar version per branch", &branchVersionScript},
        {3, "Credential generation per operator", &credentialGenerationScript},
        {4, "Day changes and holiday rule", &originAndHolidayRuleScript},
        {5, "Change history of the calendars", &historyScript},
        {6, "Calendar feed keys", &feedKeyScript},
        {7, "Origin branch in the change history", &historyOriginBranchScript},
        {8, "Indexes of the change history", &historyIndexScript},
        {9, "Keys of changing calls", &callKeyScript},
        {10, "Service keys", &serviceKeyScript},
        {11, "Notices of changes", &changeNoticeScript},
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
