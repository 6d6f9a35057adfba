/*
 * Turns a finished sign-in into the shared state the rest of the program reads. The constructor
 * opens the read-only connection, proves that the processing branch exists, fills session() and
 * only then shares the connection. Two of the session's fields are functions over that connection:
 * they query again at each call and must not outlive it, so the destructor drops them before
 * m_lookup closes.
 */
#include "host/host_session.h"

#include "platform/core/errors.h"
#include "platform/core/session.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"

namespace hostfw {

namespace {

// A date that comes as text must parse as ISO, and only its date part is kept.
Date toDate(const Variant& v)
{
    if (v.type() == Variant::Type::Text) {
        if (auto d = DateTime::parseIso(v.toText()))
            return d->date;
        throw Error("session", "Data de processamento inválida: " + v.toText());
    }
    return v.toDate();
}

} // namespace

std::function<Date(const std::string&)> dataProcReader(db::Connection& connection)
{
    // The returned function holds this bare pointer: the connection must outlive it.
    db::Connection* c = &connection;
    return [c](const std::string& branch) {
        const DataPacket p = c->lookUp("SELECT DTPROC FROM FILIAL WHERE CDFILIAL = :CDFILIAL",
                                       db::Params().set("CDFILIAL", branch));
        // A branch whose DTPROC is empty is refused like one with no row.
        if (p.rows.empty() || p.rows.front().front().isEmpty())
            throw Error("session", "Filial " + branch + " não cadastrada.");
        return toDate(p.rows.front().front());
    };
}

namespace {

std::function<std::vector<std::string>()> rescindedReader(db::Connection& connection)
{
    db::Connection* c = &connection;
    return [c] {
        const DataPacket p = c->lookUp(
            "SELECT CDFILIAL FROM FILIAL WHERE IDCNTRRESC = 'S' ORDER BY CDFILIAL", db::Params());
        std::vector<std::string> codes;
        for (const Row& row : p.rows)
            codes.push_back(row.front().toText());
        return codes;
    };
}

} // namespace

HostSession::HostSession(const SessionStart& start)
    : m_lookup(db::Connection::open(start.databaseUrl, true))
{
    auto dataProc = dataProcReader(*m_lookup);
    dataProc(start.filiProc); // an unknown processing branch stops the start here

    // Filled only after the check: a constructor that throws runs no destructor, so nothing would
    // undo these fields.
    SessionData& s = session();
    s.operador = start.operador;
    s.filiProc = start.filiProc;
    s.moduFili = start.moduFili;
    s.webUrl = start.server.host;
    s.webPort = start.server.port;
    s.webTls = start.server.tls;
    s.webCaCertFile = start.server.caCertFile;
    s.webServerName = start.server.serverName;
    s.token = start.token;
    s.dataFolder = start.dataFolder;
    s.dataProc = std::move(dataProc);
    s.rescindedBranches = rescindedReader(*m_lookup);
    db::setSharedConnection(m_lookup.get());
}

HostSession::~HostSession()
{
    // A connection installed by someone else since then is left in place.
    if (db::sharedConnection() == m_lookup.get())
        db::setSharedConnection(nullptr);
    SessionData& s = session();
    s.token.clear();
    s.dataFolder.clear();
    s.dataProc = nullptr;
    s.rescindedBranches = nullptr;
}

} // namespace hostfw
