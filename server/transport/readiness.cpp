#include "server/transport/readiness.h"

#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/db/schema.h"
#include "server/transport/db_unavailable.h"

namespace cmpserver::Internal {

namespace {
constexpr int kStatementTimeoutMs = 1000;
}

Readiness::Readiness(std::string dbUrl, std::chrono::milliseconds fresh)
    : m_url(std::move(dbUrl)), m_fresh(fresh)
{
}

Readiness::~Readiness() = default;

Readiness::State Readiness::check()
{
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    if (m_checked != std::chrono::steady_clock::time_point{} && now - m_checked < m_fresh)
        return m_last;
    m_last = probe();
    m_checked = std::chrono::steady_clock::now();
    return m_last;
}

Readiness::State Readiness::probe()
{
    State s;
    try {
        // Never creates: a database file that went away is a fault, not a fresh start.
        if (!m_conn) {
            m_conn = hostfw::db::Connection::openExisting(m_url);
            // A check that waits is as good as a failed one: the balancer wants an answer.
            m_conn->executeScript(m_conn->dialect().statementTimeout(kStatementTimeoutMs));
        }
        s.schema = hostfw::db::schemaVersion(*m_conn);
    } catch (const std::exception& e) {
        m_conn.reset(); // reopened by the next check
        const std::string text = unavailableText(e);
        s.reason = text.empty()
                       ? "Banco de dados indisponível: a consulta de verificação falhou."
                       : text;
        return s;
    }
    const int known = hostfw::db::latestSchemaVersion();
    if (s.schema != known) {
        s.reason = "O esquema do banco está na versão " + std::to_string(s.schema)
                   + " e este servidor usa a versão " + std::to_string(known)
                   + (s.schema < known ? ": rode cmpserver init no banco."
                                       : ": atualize este servidor.");
        return s;
    }
    s.ready = true;
    return s;
}

} // namespace cmpserver::Internal
