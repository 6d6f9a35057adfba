#include "server/transport/readiness.h"

#include "platform/db/connection_pool.h"
#include "platform/db/db_error.h"
#include "platform/db/dialect.h"
#include "platform/db/url.h"
#include "platform/db/schema.h"
#include "server/transport/db_unavailable.h"

namespace cmpserver::Internal {

namespace {
constexpr int kStatementTimeoutMs = 1000;
}

Readiness::Readiness(std::string dbUrl, std::chrono::milliseconds fresh)
    : m_url(std::move(dbUrl)), m_fresh(fresh),
      // Never creates: a database file that went away is a fault, not a fresh start. A check
      // that waits is as good as a failed one: the balancer wants an answer.
      m_pool(std::make_unique<hostfw::db::ConnectionPool>(
          m_url, 1, false, [](hostfw::db::Connection& c) {
              c.executeScript(c.dialect().statementTimeout(kStatementTimeoutMs));
          }))
{
}

Readiness::~Readiness() = default;

Readiness::State Readiness::check()
{
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    if (m_checked != std::chrono::steady_clock::time_point{} && now - m_checked < m_fresh)
        return m_last;
    const bool first = m_checked == std::chrono::steady_clock::time_point{};
    State s = probe();
    s.changed = first ? !s.ready : s.ready != m_last.ready || s.reason != m_last.reason;
    m_last = s;
    m_last.changed = false;
    m_checked = std::chrono::steady_clock::now();
    return s;
}

Readiness::State Readiness::probe()
{
    State s;
    try {
        s.schema = m_pool->read(
            [](hostfw::db::Connection& c) { return hostfw::db::schemaVersion(c); });
    } catch (const std::exception& e) {
        s.detail = e.what();
        const std::string text = unavailableText(e);
        if (hostfw::db::errorKind(e) == hostfw::db::ErrorKind::Moved)
            s.reason = "Banco de dados indisponível: o arquivo "
                       + hostfw::db::Internal::parseUrl(m_url).sqlitePath
                       + " foi movido ou apagado com o servidor em execução.";
        else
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
