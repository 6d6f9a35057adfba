#include "platform/db/connection.h"

#include "platform/db/db_error.h"
#include "platform/db/engine.h"
#include "platform/db/url.h"

namespace hostfw::db {

std::unique_ptr<Connection> Connection::open(const std::string& url, bool readOnly)
{
    return openWith(url, readOnly, !readOnly);
}

std::unique_ptr<Connection> Connection::openExisting(const std::string& url)
{
    return openWith(url, false, false);
}

std::unique_ptr<Connection> Connection::openWith(const std::string& url, bool readOnly,
                                                 bool create)
{
    const Internal::ParsedUrl parsed = Internal::parseUrl(url);
    std::unique_ptr<Connection> c(new Connection());
    c->m_engine = parsed.engine;
    c->m_readOnly = readOnly;
    c->m_safeUrl = parsed.safeUrl;
    const std::string context = "Cannot open the database " + parsed.safeUrl;
    try {
        c->m_engineConnection = parsed.engine == Engine::SQLite
                                    ? Internal::openSqlite(parsed, readOnly, create)
                                    : Internal::openPostgres(parsed, readOnly);
    } catch (const DbError& e) {
        throw DbError(e.kind(), Internal::scrub(e.message(), parsed.password))
            .withContext(context);
    } catch (const std::exception& e) {
        throw DbError(ErrorKind::Other, Internal::scrub(e.what(), parsed.password))
            .withContext(context);
    }
    return c;
}

Connection::~Connection() = default;

std::string Connection::safeUrl() const
{
    return m_safeUrl;
}

const Dialect& Connection::dialect() const
{
    return m_engineConnection->dialect();
}

DataPacket Connection::select(const std::string& sql, const Params& params)
{
    return m_engineConnection->select(sql, params);
}

long long Connection::execute(const std::string& sql, const Params& params)
{
    return m_engineConnection->execute(sql, params);
}

void Connection::executeScript(const std::string& script)
{
    m_engineConnection->executeScript(script);
}

void Connection::begin()
{
    m_engineConnection->begin();
}

void Connection::beginRead()
{
    m_engineConnection->beginRead();
}

void Connection::scan(const std::string& sql, const Params& params,
                      const std::function<void(const RowText&)>& row)
{
    m_engineConnection->scan(sql, params, row);
}

void Connection::commit()
{
    m_engineConnection->commit();
}

void Connection::rollback()
{
    m_engineConnection->rollback();
}

bool Connection::recover()
{
    return m_engineConnection->recover();
}

Transaction::Transaction(Connection& c, Kind kind) : m_conn(c)
{
    if (kind == Kind::Read)
        m_conn.beginRead();
    else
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
