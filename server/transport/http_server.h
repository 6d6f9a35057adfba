#pragma once

#include "server/transport/log_level.h"
#include "server/transport/sign_in_throttle.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace cmpserver {

class Authenticator;

inline int defaultIoThreads()
{
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 16);
}

struct ServerOptions {
    std::string dbUrl;       // "sqlite:PATH" or "postgresql://..."
    int threads = 16;        // workers for the database work, and connections in the pool
    // Event loops, each one thread reading and writing its share of the connections, and
    // running their short reads on a local database file: the machine's threads, 2 to 16.
    int ioThreads = defaultIoThreads();
    std::size_t workerQueue = 256; // requests waiting for a worker; past it: 503
    // Password checks at once: each takes 64 MiB of Argon2id memory. Sign-ins run on threads
    // of their own, so a crowd of them never holds the workers of signed-in operators; the
    // others wait in order, each at most the request timeout (then 503).
    int signInHashes = 2;
    std::size_t signInQueue = 4096; // sign-ins waiting; past it: 503
    std::string tlsCert;     // both set: HTTPS
    std::string tlsKey;
    std::string dataDir;     // keeps the token key; empty: defaultDataDir()
    std::string tokenSecret; // empty: CMPSERVER_TOKEN_SECRET, else the key file in dataDir
    std::chrono::seconds tokenLifetime{8 * 3600};
    std::size_t maxBodyBytes = 16u << 20; // larger requests get 413, before the body is read
    std::size_t maxHeaderBytes = 16u << 10; // larger request heads get 431
    // The bodies of all requests being read or served at once, together; past it: 503.
    std::size_t maxBufferedBodyBytes = 256u << 20;
    // A request's head and body (and a new connection's TLS handshake) must arrive within
    // this; slower ones are closed.
    std::chrono::milliseconds requestTimeout{30000};
    // A kept-alive connection waits this long for its next request (a buyer's pause).
    std::chrono::milliseconds idleTimeout{60000};
    std::chrono::milliseconds writeTimeout{30000};
    // The keys of changing calls (Idempotency-Key) are kept this long at the least (never
    // under 24 hours), and pruned every callKeyPruneInterval on a worker.
    std::chrono::hours callKeyRetention{24};
    std::chrono::milliseconds callKeyPruneInterval{60000};
    // Bound of the calendar answers kept in memory, checked against the branch version on
    // every call (exact beside other servers on the same database); 0: none.
    std::size_t answerCacheBytes = 64u << 20;
    // On PostgreSQL with a cache: answers checked before are given again without a round
    // trip while a LISTEN on the notices of changes stands (Dispatcher::trustWhileListening).
    bool trustWhileListening = true;
    SignInThrottle::Policy throttle;
    // The domain of the calendar feeds' event UIDs; the same on every instance. Empty:
    // "cmpserver".
    std::string feedHost;
    // Receives one line per request (request id, client address, method, operator, outcome,
    // duration) and internal errors, each "TIME LEVEL text"; never a password, token or
    // secret. Empty: standard error.
    std::function<void(const std::string&)> log;
    LogLevel logLevel = LogLevel::Info;
    LogFormat logFormat = LogFormat::Text;
    // "HOST:PORT" (port 0: a free one) of a listener of its own answering GET /metrics in
    // Prometheus' text format, never the API's port; empty: no metrics.
    std::string metricsListen;
    // Load balancers whose X-Forwarded-For gives the client's address (for the log and the
    // sign-in throttle) and whose X-Request-Id is kept. Nobody else's is believed.
    std::vector<std::string> trustedProxies;
    // For tests: asked after a call's change was committed (not a repeat) with the method's
    // name, before the answer goes out; true closes the connection without answering, as a
    // server that died at that moment. Runs on the thread that ran the call.
    std::function<bool(const std::string& method)> afterChange;
};

// The application server's HTTP/JSON transport: POST /login, POST /call (Bearer token),
// GET /health (readiness) and /health/live, optionally TLS. Event-driven (Boost.Beast over
// Asio): a few I/O threads serve
// any number of connections under deadlines, and the database work runs on a bounded worker
// pool. Owns the database pool, the Dispatcher and the Authenticator. The host client embeds
// it on a free loopback port; the cmpserver program runs it in the foreground. start()
// returns once the socket listens; stop() (also run by the destructor) closes the idle
// connections and waits for the running requests to be answered.
class HttpServer {
public:
    // Opens nothing yet besides the token key; throws hostfw::Error for a bad key setting.
    explicit HttpServer(ServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on the address and port (0: a free port, see port()). Throws hostfw::Error
    // (category "server") when it cannot: port in use, unreadable certificate, twice started.
    void start(const std::string& listen = "127.0.0.1", int port = 0);
    int port() const { return m_port; }
    // Where GET /metrics listens; 0 when it does not.
    int metricsPort() const { return m_metricsPort; }
    bool running() const;
    bool tls() const;
    void stop();
    // Blocks until stop() is called from another thread.
    void wait();

    // For the embedding process: signs in without a password (see Authenticator::issueFor).
    Authenticator& authenticator();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    int m_port = 0;
    int m_metricsPort = 0;
};

} // namespace cmpserver
