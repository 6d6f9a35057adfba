#pragma once

#include "server/transport/client_address.h"
#include "server/transport/endpoints.h"
#include "server/transport/http_server.h"
#include "server/transport/request_id.h"
#include "server/transport/worker_pool.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace cmpserver::Internal {

// One open connection, as its server sees it.
class Connection {
public:
    virtual ~Connection() = default;
    // Ends the connection at once when it waits for or reads a request; one whose request is
    // running answers it first and then closes. Any thread.
    virtual void shutdown() = 0;
};

// What the connections of one server share: the settings, the work they hand on, and the
// list of open connections that a stop goes through. Outlives every connection.
class ConnectionHub {
public:
    using Handler = std::function<Response(const Request&, RequestLog&)>;
    using Log = std::function<void(LogLevel, const std::string&)>;
    // A request answered (or its answer dropped): its log line and its metrics.
    using Done = std::function<void(RequestLog&, const std::string& httpMethod,
                                    const std::string& path, int status)>;

    ConnectionHub(const ServerOptions& options, Handler handler, Log log, Done done,
                  bool shortReadsHere);

    const ServerOptions& options() const { return m_options; }
    WorkerPool& workers() { return m_workers; }
    // The one thread of the readiness checks, with a short queue: a flood of /health gets
    // 503 at once instead of waiting, and never reaches the call workers.
    WorkerPool& readinessWorker() { return m_readiness; }
    RequestIds& requestIds() { return m_ids; }
    const TrustedProxies& trustedProxies() const { return m_proxies; }
    WorkerPool& signIns() { return m_signIns; }
    // Runs the endpoints; a fault of the server becomes a 500 answer and a log line.
    Response handle(const Request& req, RequestLog& log);
    void log(LogLevel level, const std::string& line) { m_log(level, line); }
    void done(RequestLog& log, const std::string& httpMethod, const std::string& path,
              int status)
    {
        m_done(log, httpMethod, path, status);
    }
    std::size_t openConnections();
    bool stopping() const { return m_stopping; }
    // Short reads run on the event loop that read them (Work::Here).
    bool shortReadsHere() const { return m_shortReadsHere; }
    // Tried on the event loop before a request goes to a worker: an answer that needs no
    // database. Set before the first connection.
    using Quick = std::function<std::optional<Response>(const Request&, RequestLog&)>;
    void setQuick(Quick quick) { m_quick = std::move(quick); }
    std::optional<Response> quick(const Request& req, RequestLog& log);

    // The bodies of the requests being read, waiting or running share one budget: false
    // when `bytes` more do not fit.
    bool reserveBody(std::size_t bytes);
    void releaseBody(std::size_t bytes);

    void add(const std::shared_ptr<Connection>& c);
    void remove(Connection* c);
    // Stops taking requests, ends the idle connections and waits up to `bound` for the busy
    // ones to answer and close. False when some were still open.
    bool closeAll(std::chrono::milliseconds bound);

private:
    const ServerOptions& m_options;
    Handler m_handler;
    Log m_log;
    Done m_done;
    bool m_shortReadsHere;
    Quick m_quick;
    TrustedProxies m_proxies;
    RequestIds m_ids;
    WorkerPool m_workers;
    WorkerPool m_readiness{1, 16, "cmpserver-ready"};
    WorkerPool m_signIns; // as many threads as password checks may run at once
    std::atomic<bool> m_stopping{false};
    std::atomic<std::size_t> m_bodyBytes{0};
    std::mutex m_mutex;
    std::condition_variable m_closed;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> m_open;
};

// Serves HTTP/1.1 on the accepted socket (TLS when tls is given) until the peer leaves, a
// deadline passes or the hub stops.
void serveConnection(ConnectionHub& hub, boost::asio::ip::tcp::socket socket,
                     boost::asio::ssl::context* tls);

} // namespace cmpserver::Internal
