/*
 * Prepares a scratch folder and fills the database in it before the server starts, so the first
 * request already finds schema, data and operators. The SQL helpers open a connection of their own
 * for each call, beside those of the server. The server's threads and the tests share the log
 * list, so both sides take the same mutex.
 */
#include "tests/net/test_server.h"

#include "platform/db/connection.h"
#include "platform/db/schema.h"
#include "server/transport/operators.h"

#include <httplib.h>

#include <atomic>
#include <sstream>
#include <unistd.h>

namespace cmpserver::test {

namespace fs = std::filesystem;

TestServer::TestServer(ServerOptions extra, std::optional<hostfw::Date> demoDay)
{
    static std::atomic<int> serial{0};
    // The process id keeps test programs running side by side apart, and the serial does so for
    // servers within one program: the second one in process 812 gets cmp-net-812-1.
    m_dir = fs::temp_directory_path()
            / ("cmp-net-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_dbUrl = "sqlite:" + (m_dir / "cmp.db").string();
    {
        auto c = hostfw::db::Connection::open(m_dbUrl);
        hostfw::db::migrate(*c);
        hostfw::db::loadDemoData(*c, demoDay.value_or(hostfw::Date::today()));
        setOperator(*c, op1, "Operador de teste 1", op1Password);
        setOperator(*c, op2, "Operador de teste 2", op2Password);
    }
    ServerOptions o = std::move(extra);
    o.dbUrl = m_dbUrl;
    if (o.tokenSecret.empty())
        o.tokenSecret = tokenSecret;
    if (o.dataDir.empty())
        o.dataDir = m_dir.string();
    // A thread count equal to the default counts as not given and becomes 4, even when the caller
    // set it on purpose.
    o.threads = o.threads == ServerOptions().threads ? 4 : o.threads;
    o.log = [this](const std::string& line) {
        std::lock_guard lock(m_logMutex);
        m_log.push_back(line);
    };
    m_server = std::make_unique<HttpServer>(o);
    m_server->start("127.0.0.1", 0);
}

TestServer::~TestServer()
{
    // The server goes first: its log callback uses members of this object, and its database lies
    // in the folder removed next.
    m_server.reset();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

std::vector<std::string> TestServer::logLines()
{
    std::lock_guard lock(m_logMutex);
    return m_log;
}

long long TestServer::execute(const std::string& sql)
{
    auto c = hostfw::db::Connection::open(m_dbUrl);
    return c->execute(sql);
}

long long TestServer::count(const std::string& sql)
{
    auto c = hostfw::db::Connection::open(m_dbUrl);
    const auto p = c->select(sql);
    return p.rows.at(0).at(0).toInteger();
}

std::optional<double> TestServer::metric(const std::string& series)
{
    if (m_server->metricsPort() == 0)
        return std::nullopt;
    httplib::Client c("127.0.0.1", m_server->metricsPort());
    c.set_connection_timeout(2);
    c.set_read_timeout(5);
    const auto r = c.Get("/metrics");
    if (!r || r->status != 200)
        return std::nullopt;
    std::istringstream in(r->body);
    // The blank after the name must match too, so "jobs" finds "jobs 3" but not "jobs_total 7".
    for (std::string line; std::getline(in, line);)
        if (line.size() > series.size() && line.compare(0, series.size(), series) == 0
            && line[series.size()] == ' ')
            return std::stod(line.substr(series.size() + 1));
    return std::nullopt;
}

} // namespace cmpserver::test
