/*
 * Runs a read-only statement and loads its rows into the data set the query derives from. Setting
 * the generic text declares the parameters, and callers then fill in their values. Opening picks
 * the connection first, because its engine decides which text runs, then checks the first word,
 * binds the parameters that text uses and hands the packet to the data set. Queries without their
 * own connection share one process-wide pointer.
 */
#include "platform/db/query.h"

#include "platform/core/errors.h"
#include "platform/db/db_error.h"
#include "platform/db/sql_tokens.h"

#include <atomic>
#include <cctype>

namespace hostfw::db {

namespace {

// Holds a borrowed pointer: nothing here deletes it, so the connection must outlive its use by
// queries. Null until one is set.
std::atomic<Connection*> g_shared{nullptr};

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    return text;
}

// The first word of the statement, after blanks and comments, upper-cased.
std::string firstWord(const std::string& sql)
{
    std::size_t i = 0;
    while (i < sql.size()) {
        if (std::isspace(static_cast<unsigned char>(sql[i]))) {
            ++i;
        } else if (sql.compare(i, 2, "--") == 0) {
            const std::size_t end = sql.find('\n', i);
            // An unclosed comment moves i to the end, so the word comes out empty and open()
            // refuses the statement.
            i = end == std::string::npos ? sql.size() : end + 1;
        } else if (sql.compare(i, 2, "/*") == 0) {
            const std::size_t end = sql.find("*/", i + 2);
            i = end == std::string::npos ? sql.size() : end + 2;
        } else {
            break;
        }
    }
    // Only letters count: "select*" gives SELECT, while "(SELECT 1)" gives an empty word.
    std::size_t end = i;
    while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end])))
        ++end;
    return Internal::paramKey(sql.substr(i, end - i));
}

} // namespace

Connection* sharedConnection()
{
    return g_shared.load();
}

void setSharedConnection(Connection* connection)
{
    g_shared.store(connection);
}

TADOIBQuery::TADOIBQuery(std::string name) : ClientDataSet(std::move(name)) {}

void TADOIBQuery::setSql(const std::vector<std::string>& lines)
{
    setSql(joinLines(lines));
}

void TADOIBQuery::setSql(const std::string& text)
{
    m_sql = text;
    // A parameter that stays in the new text keeps its type and value.
    Params declared = Params::fromSql(text);
    // Must run before m_params is replaced below, as it reads the old values. Going from :A and :B
    // to :B and :C keeps B's value and drops A.
    for (Param& p : declared.items()) {
        if (const Param* old = m_params.findParam(p.name())) {
            p.setType(old->type());
            p.setValue(old->value());
        }
    }
    m_params = std::move(declared);
}

void TADOIBQuery::setEngineSql(Engine engine, const std::vector<std::string>& lines)
{
    // Declares no parameters, so a name used only in this text is not added to m_params.
    m_engineSql[engine] = joinLines(lines);
}

std::string TADOIBQuery::sqlFor(Engine engine) const
{
    const auto it = m_engineSql.find(engine);
    // Presence decides, not content: an engine text set from no lines still replaces the generic
    // one.
    return it != m_engineSql.end() ? it->second : m_sql;
}

Connection* TADOIBQuery::connection() const
{
    // Looked up on each call, so a query without its own connection follows a later change of the
    // shared one.
    return m_connection ? m_connection : sharedConnection();
}

void TADOIBQuery::open()
{
    if (active())
        close();
    Connection* c = connection();
    if (!c)
        throw Error("db", "Query " + name() + ": no connection");
    const std::string sql = sqlFor(c->engine());
    const std::string verb = firstWord(sql);
    if (verb != "SELECT" && verb != "WITH")
        throw Error("db", "Query " + name() + " only reads: its statement must be a SELECT");
    // An engine's own text may use fewer of the declared parameters than the generic one.
    Params bound;
    for (const std::string& used : parameterNames(sql)) {
        const Param& p = m_params.paramByName(used);
        bound.add(p.name(), p.type()).setValue(p.value());
    }
    DataPacket packet;
    try {
        packet = c->lookUp(sql, bound);
    } catch (const DbError& e) {
        // lookUp's text for a database out of reach is the user's, in their language.
        const ErrorKind kind = e.kind();
        if (kind == ErrorKind::ConnectionLost || kind == ErrorKind::Moved)
            throw e.withContext("Consulta " + name());
        throw e.withContext("Query " + name());
    } catch (const Error& e) {
        throw e.withContext("Query " + name());
    }
    // Reached only after a successful read; the earlier rows were closed at the start, so a failed
    // open does not bring them back.
    setData(packet);
}

} // namespace hostfw::db
