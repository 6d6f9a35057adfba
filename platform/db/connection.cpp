#include "platform/db/connection.h"

#include "platform/core/errors.h"
#include "platform/db/pg_statement.h"
#include "platform/db/sqlite_statement.h"
#include "platform/db/sqlite_statement_cache.h"
#include "platform/db/url.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

namespace hostfw::db {

namespace {

const int kBusyTimeoutSeconds = 5;

} // namespace

std::unique_ptr<Connection> Connection::open(const std::string& url, bool readOnly)
{
    const Internal::ParsedUrl parsed = Internal::parseUrl(url);
    std::unique_ptr<Connection> c(new Connection());
    c->m_engine = parsed.engine;
    c->m_readOnly = readOnly;
    c->m_safeUrl = parsed.safeUrl;
    try {
        if (parsed.engine == Engine::SQLite) {
            std::string options = "db=\"" + parsed.sqlitePath + "\" timeout="
                                  + std::to_string(kBusyTimeoutSeconds);
            if (readOnly)
                options += " readonly=1";
            c->m_session = std::make_unique<soci::session>(soci::sqlite3, options);
            Internal::sqliteConfigure(*c->m_session, readOnly);
            c->m_statements = std::make_unique<Internal::SqliteStatementCache>(
                Internal::sqliteHandle(*c->m_session));
        } else {
            c->m_session = std::make_unique<soci::session>(soci::postgresql, parsed.connectString);
            Internal::pgConfigure(*c->m_session, readOnly);
        }
    } catch (const Error& e) {
        throw Error("db", Internal::scrub(e.message(), parsed.password))
            .withContext("Cannot open the database " + parsed.safeUrl);
    } catch (const std::exception& e) {
        throw Error("db", Internal::scrub(e.what(), parsed.password))
            .withContext("Cannot open the database " + parsed.safeUrl);
    }
    return c;
}

Connection::~Connection() = default;

std::string Connection::safeUrl() const
{
    return m_safeUrl;
}

DataPacket Connection::select(const std::string& sql, const Params& params)
{
    if (m_engine == Engine::SQLite)
        return Internal::sqliteSelect(*m_statements, sql, params);
    return Internal::pgSelect(*m_session, sql, params);
}

long long Connection::execute(const std::string& sql, const Params& params)
{
    if (m_engine == Engine::SQLite)
        return Internal::sqliteExecute(*m_statements, sql, params);
    return Internal::pgExecute(*m_session, sql, params);
}

void Connection::executeScript(const std::string& script)
{
    if (m_engine == Engine::SQLite)
        Internal::sqliteScript(*m_session, script);
    else
        Internal::pgScript(*m_session, script);
}

void Connection::begin()
{
    executeScript(m_engine == Engine::SQLite && !m_readOnly ? "BEGIN IMMEDIATE" : "BEGIN");
}

void Connection::commit()
{
    executeScript("COMMIT");
}

void Connection::rollback()
{
    executeScript("ROLLBACK");
}

bool Connection::recover()
{
    try {
        if (m_engine == Engine::PostgreSQL)
            return Internal::pgReset(*m_session);
        if (Internal::sqliteInTransaction(*m_session))
            rollback();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

soci::session& Connection::soci()
{
    return *m_session;
}

Transaction::Transaction(Connection& c) : m_conn(c)
{
    m_conn.begin();
}

Transaction::~Transaction()
{
    if (m_done)
        return;
    try {
        m_conn.rollback();
    } catch (...) { // NOLINT: a destructor never throws; the pool checks the connection later
    }
}

void Transaction::commit()
{
    m_conn.commit();
    m_done = true;
}

} // namespace hostfw::db
