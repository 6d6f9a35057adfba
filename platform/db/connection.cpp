#include "platform/db/connection.h"

#include "platform/db/db_error.h"
#include "platform/db/engine.h"
#include "platform/db/url.h"

namespace hostfw::db {

std::unique_ptr<Connection> Connection::open(const std::string& url, bool readOnly)
{
    return openWith(url, readOnly, !readOnly);
}

std::unique_ptr<Connection> Connection::openExisting(const std::string& url, bool readOnly)
{
    return openWith(url, readOnly, false);
}

std::unique_ptr<Connection> Connection::openWith(const std::string& url, bool readOnly,
                                                 bool create)
{
    const Internal::ParsedUrl parsed = Internal::parseUrl(url);
    std::unique_ptr<Connection> c(new Connection());
    c->m_engine = parsed.engine;
    c->m_readOnly = readOnly;
    c->m_safeUrl = parsed.safeUrl;
    c->m_url = url;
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

void Connection::executeLater(const std::string& sql, const Params& params)
{
    m_engineConnection->executeLater(sql, params);
}

void Connection::executeScript(const std::string& script)
{
    m_engineConnection->executeScript(script);
}

void Connection::begin()
{
    m_engineConnection->begin();
    m_inTransaction = true;
}

void Connection::beginRead()
{
    m_engineConnection->beginRead();
    m_inTransaction = true;
}

void Connection::scan(const std::string& sql, const Params& params,
                      const std::function<void(const RowText&)>& row)
{
    m_engineConnection->scan(sql, params, row);
}

void Connection::commit()
{
    m_inTransaction = false;
    m_engineConnection->commit();
}

void Connection::rollback()
{
    m_inTransaction = false;
    m_engineConnection->rollback();
}

bool Connection::recover()
{
    m_inTransaction = false;
    return m_engineConnection->recover();
}

bool Connection::alive()
{
    return m_engineConnection->alive();
}

void Connection::reopen()
{
    auto fresh = openWith(m_url, m_readOnly, false);
    m_engineConnection = std::move(fresh->m_engineConnection);
    m_inTransaction = false;
    m_kept.reset();
}

std::optional<ChangeMark> Connection::changeMark()
{
    return m_engineConnection->changeMark();
}

DataPacket Connection::lookUp(const std::string& sql, const Params& params)
{
    // Inside a transaction a new session would not see what the transaction did.
    if (m_inTransaction)
        return select(sql, params);
    // What the user is told when the database stays out of reach; the engine's own text (in
    // its language) would say nothing to them.
    const auto reopenOrFail = [this] {
        try {
            reopen();
        } catch (const DbError& e) {
            const ErrorKind kind = e.kind();
            if (kind != ErrorKind::ConnectionLost && kind != ErrorKind::Missing)
                throw;
            // A file that is not there now was there when the connection first opened.
            throw DbError(kind == ErrorKind::Missing ? ErrorKind::Moved : kind,
                          "Banco de dados indisponível. Tente novamente em instantes.");
        }
    };
    if (!alive())
        reopenOrFail();
    // A link that breaks under the read is opened again once and the read run again.
    for (bool again = false;; again = true) {
        try {
            return select(sql, params);
        } catch (const DbError& e) {
            if (e.kind() != ErrorKind::ConnectionLost)
                throw;
            if (again)
                throw DbError(e.kind(),
                              "Banco de dados indisponível. Tente novamente em instantes.");
        }
        reopenOrFail();
    }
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
