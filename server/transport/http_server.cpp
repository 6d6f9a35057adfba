/*
 * Runs the HTTP server from bind to drain. Impl holds what lasts as long as the server (options,
 * database pool, dispatcher, authenticator, metrics), while a Runtime holds what one start()
 * builds and one stop() discards: hub, TLS context, event loops, acceptor and timers. An accepted
 * socket goes to one of the loops, its requests pass through the hub to the handler made in
 * makeRuntime(), and each finished request comes back to requestDone() for metrics and logging.
 * The order of steps in start() and stop() matters, because the loops, the workers and the metrics
 * listener all use objects that the Runtime owns.
 */
#include "server/transport/http_server.h"

#include "platform/core/date.h"
#include "platform/core/errors.h"
#include "platform/db/connection_pool.h"
#include "server/rules/answer_cache.h"
#include "server/rules/call_keys.h"
#include "server/rules/dispatcher.h"
#include "server/transport/authenticator.h"
#include "server/transport/endpoints.h"
#include "server/transport/feed_endpoint.h"
#include "server/transport/http_connection.h"
#include "server/transport/metrics_listener.h"
#include "server/transport/server_metrics.h"
#include "server/transport/readiness.h"
#include "server/transport/thread_name.h"
#include "server/transport/token_secret.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <condition_variable>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace cmpserver {

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// How long stop() lets the running requests finish before it drops what is left.
constexpr std::chrono::seconds stopBound{60};

} // namespace

// One event loop: a thread of its own running the I/O of its share of the connections. A
// loop is never run by two threads, so nothing on it needs a strand, and no request wakes a
// second thread to go on waiting for the sockets (which costs more than a short call).
struct EventLoop {
    // The hint of 1 tells Asio that a single thread runs this context, so run() must not be called
    // from a second one.
    net::io_context io{1};
    // Keeps run() from returning while the loop has nothing pending, as on a loop that has not
    // been dealt a connection yet. Runtime::stop() releases it.
    net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
    std::thread thread;
};

// What one start() brings up and stop() takes down. Members are destroyed in reverse order:
// the I/O objects (and with them any connection left) before the hub they report to.
struct Runtime {
    Internal::ConnectionHub hub;
    // Empty for plain HTTP. Connections get a pointer to the context, so it is declared before the
    // loops and outlives them.
    std::optional<net::ssl::context> tls;
    std::vector<std::unique_ptr<EventLoop>> loops;
    std::size_t nextLoop = 0; // of the next accepted connection, used by the acceptor only
    std::optional<tcp::acceptor> acceptor;
    std::optional<net::steady_timer> pause;
    std::optional<net::steady_timer> pruneTimer; // of the call keys

    Runtime(const ServerOptions& o, Internal::ConnectionHub::Handler handler,
            Internal::ConnectionHub::Log log, Internal::ConnectionHub::Done done,
            bool shortReadsHere)
        : hub(o, std::move(handler), std::move(log), std::move(done), shortReadsHere)
    {
        // At least one loop exists even when ioThreads is 0 or negative, so loops.front() below is
        // valid.
        for (int i = 0; i < std::max(1, o.ioThreads); ++i)
            loops.push_back(std::make_unique<EventLoop>());
        // The acceptor and both timers live on the first loop. Their handlers run on that loop's
        // thread, and other threads must post to it to touch them, as stop() does.
        acceptor.emplace(loops.front()->io);
        pause.emplace(loops.front()->io);
        pruneTimer.emplace(loops.front()->io);
    }

    // Called once the first accept and the prune timer are armed. Handlers queued before this
    // point start running here.
    void run()
    {
        for (auto& loop : loops)
            loop->thread = std::thread([io = &loop->io] {
                Internal::nameThisThread("cmpserver-io");
                io->run();
            });
    }

    // Ends the loops without waiting for pending handlers, so the connections must have been
    // drained before. All loops are told to stop before the first join, which lets them wind down
    // side by side.
    void stop()
    {
        for (auto& loop : loops) {
            loop->work.reset();
            loop->io.stop();
        }
        for (auto& loop : loops)
            if (loop->thread.joinable())
                loop->thread.join();
    }

    // Connections are dealt to the loops in turn.
    void accept()
    {
        // With three loops the sockets go to 0, 1, 2, 0 and so on; a failed accept uses up its
        // turn too. The new socket is bound to the chosen loop, while the handler below runs on
        // the acceptor's.
        net::io_context& next = loops[nextLoop++ % loops.size()]->io;
        acceptor->async_accept(next, [this](boost::system::error_code ec,
                                            tcp::socket socket) {
            // Closing the acceptor gives operation_aborted. The second test catches an accept that
            // had already succeeded when the stop began: its socket is closed unserved as the
            // handler ends.
            if (ec == net::error::operation_aborted || hub.stopping())
                return;
            if (!ec) {
                Internal::serveConnection(hub, std::move(socket), tls ? &*tls : nullptr);
                return accept();
            }
            // Out of descriptors, most likely: try again shortly instead of spinning.
            pause->expires_after(std::chrono::milliseconds(50));
            // Cancelling the timer in stop() sets e, which ends the chain instead of accepting
            // again.
            pause->async_wait([this](boost::system::error_code e) {
                if (!e)
                    accept();
            });
        });
    }
};

// State that survives a stop: a server started again keeps its answer cache, its sign-in throttle
// and its counters, and gets a new Runtime.
struct HttpServer::Impl {
    // Declared first, because the members below are built from it and the hub keeps a reference to
    // it.
    ServerOptions options;
    std::mutex logMutex;
    hostfw::db::ConnectionPool pool;
    Dispatcher dispatcher;
    Authenticator auth;
    Internal::Readiness readiness;
    Internal::FeedSettings feed;
    Internal::ServerMetrics metrics;
    // Null before the first start() and after a stop(). Declared after the pool, dispatcher and
    // authenticator its handlers use, so it is destroyed before them.
    std::unique_ptr<Runtime> runtime;
    // Started after the runtime and stopped before it: what it reads is there meanwhile.
    std::unique_ptr<Internal::MetricsListener> metricsListener;
    // Guards started and stopping. start() holds it throughout; stop() lets go of it while the
    // connections drain.
    std::mutex stateMutex;
    std::condition_variable stopped;
    // Both flags false means idle, started alone means serving, and both true means draining.
    // started stays true until the drain is over, so a start() in between is refused.
    bool started = false;
    bool stopping = false;

    // The initialisers read options, not o, which has been moved from. With 8 threads and 2
    // ioThreads the pool gets 10 connections; with both at 0 it gets 2.
    explicit Impl(ServerOptions o)
        // A lease for each worker and each event loop (short reads), so that none waits.
        : options(std::move(o)),
          pool(options.dbUrl, std::max(1, options.threads) + std::max(1, options.ioThreads)),
          dispatcher(pool, options.answerCacheBytes),
          auth(pool,
               TokenSigner(loadTokenKey(options.tokenSecret, options.dataDir),
                           options.tokenLifetime),
               options.throttle),
          readiness(options.dbUrl)
    {
        if (!options.feedHost.empty())
            feed.hostName = options.feedHost;
        // Without the round trip a cached answer needs on PostgreSQL, while the notices of
        // changes are heard.
        if (pool.engine() == hostfw::db::Engine::PostgreSQL && options.answerCacheBytes > 0
            && options.trustWhileListening)
            dispatcher.trustWhileListening(options.dbUrl, options.answerCacheBytes);
        // Registered once per server, not per start, so the readings below have to cope with a
        // missing runtime.
        addMetrics();
    }

    // Filters by level before writing. Levels grow with detail: one above options.logLevel is
    // dropped.
    void log(LogLevel level, const std::string& line)
    {
        if (level > options.logLevel)
            return;
        write(level, line);
    }

    // `fields`: the line is a request's JSON fields (RequestLog::jsonFields), not a message.
    void write(LogLevel level, const std::string& line, bool fields = false)
    {
        const bool json = options.logFormat == LogFormat::Json;
        const std::string time = hostfw::utcSecondText();
        // In JSON a plain message is wrapped by jsonMessage first, while request fields go in as
        // they are. In text the line reads time, level, message.
        const std::string text =
            json ? Internal::jsonLogLine(time, logLevelName(level),
                                         fields ? line : Internal::jsonMessage(line))
                 : time + " " + logLevelName(level) + " " + line;
        // The hook gets the line without prefix or newline and outside logMutex, so it must itself
        // cope with calls from several threads.
        if (options.log) {
            options.log(text);
            return;
        }
        // One write per line: std::cerr is unbuffered, and a line in pieces costs a system
        // call each, under a lock every event loop takes.
        const std::string whole = (json ? "" : "cmpserver: ") + text + '\n';
        // Taken after the text is built, so that it is held for the write alone.
        std::lock_guard lock(logMutex);
        std::cerr << whole;
    }

    // Every request passes here once its answer has gone out.
    void requestDone(Internal::RequestLog& l, const std::string& httpMethod,
                     const std::string& path, int status)
    {
        // Set before the metrics and the log line, which are both made from l.
        l.end = std::chrono::steady_clock::now();
        // Counted before the level test, so requests whose line is not logged still show in the
        // metrics.
        metrics.request(path, l, status);
        // A balancer checks health every moment: those lines are debug.
        const LogLevel level = path.rfind("/health", 0) == 0 ? LogLevel::Debug : LogLevel::Info;
        // Tested here as well as in log(), because write() does not filter and the line should not
        // be built for nothing.
        if (level > options.logLevel)
            return;
        if (options.logFormat == LogFormat::Json)
            write(level, l.jsonFields(httpMethod, path, status), true);
        else
            write(level, l.line(httpMethod, path, status));
    }

    // What is read from the server's parts when scraped.
    void addMetrics()
    {
        using Samples = Internal::MetricsRegistry::Samples;
        auto& r = metrics.registry;
        // Turns a reading of one pool into a function giving a sample for each of the three pools.
        // It captures read by value, since the result is called long after addMetrics() has
        // returned.
        auto perPool = [this](auto read) {
            return [this, read] {
                Samples s;
                // Without a runtime the metric has no samples, rather than zeros.
                if (runtime) {
                    s.push_back({{"calls"}, read(runtime->hub.workers())});
                    s.push_back({{"sign-ins"}, read(runtime->hub.signIns())});
                    s.push_back({{"health"}, read(runtime->hub.readinessWorker())});
                }
                return s;
            };
        };
        r.computed("cmpserver_worker_queue_length",
                   "Requests waiting for a worker, by pool (calls, sign-ins, health).", "gauge",
                   {"pool"}, perPool([](Internal::WorkerPool& p) {
                       return static_cast<double>(p.queued());
                   }));
        r.computed("cmpserver_worker_queue_limit",
                   "Requests a pool's queue takes; past it the answer is 503.", "gauge",
                   {"pool"}, perPool([](Internal::WorkerPool& p) {
                       return static_cast<double>(p.limit());
                   }));
        r.computed("cmpserver_workers_busy", "Workers running a request, by pool.", "gauge",
                   {"pool"}, perPool([](Internal::WorkerPool& p) {
                       return static_cast<double>(p.busy());
                   }));
        r.computed("cmpserver_workers", "Workers in all, by pool.", "gauge", {"pool"},
                   perPool([](Internal::WorkerPool& p) {
                       return static_cast<double>(p.threads());
                   }));
        r.computed("cmpserver_open_connections", "Client connections open on the API port.",
                   "gauge", {}, [this] {
                       return runtime ? Samples{{{}, double(runtime->hub.openConnections())}}
                                      : Samples{};
                   });
        r.computed("cmpserver_db_connections",
                   "Database connections of the pool, by state (in_use, idle).", "gauge",
                   {"state"}, [this] {
                       // One usage() call serves both states, so the two numbers belong to the
                       // same moment.
                       const auto u = pool.usage();
                       return Samples{{{"in_use"}, double(u.inUse)}, {{"idle"}, double(u.idle)}};
                   });
        r.computed("cmpserver_db_connections_max", "Database connections the pool may open.",
                   "gauge", {}, [this] { return Samples{{{}, double(pool.usage().size)}}; });
        r.computed("cmpserver_answer_cache_hits_total",
                   "Calendar reads answered from the answer cache.", "counter", {}, [this] {
                       return Samples{{{}, double(dispatcher.answerCache().hits())}};
                   });
        r.computed("cmpserver_answer_cache_misses_total",
                   "Calendar reads the answer cache could not answer.", "counter", {}, [this] {
                       return Samples{{{}, double(dispatcher.answerCache().misses())}};
                   });
        r.computed("cmpserver_answer_cache_bytes", "Bytes the answer cache holds.", "gauge", {},
                   [this] { return Samples{{{}, double(dispatcher.answerCache().bytes())}}; });
        r.computed("cmpserver_answer_cache_limit_bytes", "The answer cache's bound in bytes.",
                   "gauge", {},
                   [this] { return Samples{{{}, double(options.answerCacheBytes)}}; });
        r.computed("cmpserver_sign_in_slowdowns_total",
                   "Sign-ins turned away to wait after repeated failures (429).", "counter", {},
                   [this] { return Samples{{{}, double(auth.throttle().slowedSignIns())}}; });
        r.computed("cmpserver_key_slowdowns_total",
                   "Service and feed keys turned away to wait after repeated wrong keys (429).",
                   "counter", {},
                   [this] { return Samples{{{}, double(auth.throttle().slowedKeys())}}; });
    }

    // Builds the hub with its callbacks into this Impl, and the loops, but neither listens nor
    // starts a loop thread. The callbacks hold this, so the Runtime must not outlive the Impl.
    std::unique_ptr<Runtime> makeRuntime()
    {
        auto rt = std::make_unique<Runtime>(
            options,
            [this](const Internal::Request& req, Internal::RequestLog& l) {
                Internal::Response res =
                    Internal::route({auth, dispatcher, readiness, &pool, &feed}, req, l);
                // The hook is asked after route() has returned, and only for an answer marked as a
                // change. When it returns true, the answer still goes back to the hub, marked
                // abandon.
                if (res.change && options.afterChange && options.afterChange(l.method))
                    res.abandon = true;
                return res;
            },
            [this](LogLevel level, const std::string& line) { log(level, line); },
            [this](Internal::RequestLog& l, const std::string& httpMethod,
                   const std::string& path, int status) {
                requestDone(l, httpMethod, path, status);
            },
            // A local database file answers a short read in microseconds, less than handing
            // it to a worker and back; a network database's round trips would hold the
            // loop's other connections.
            pool.engine() == hostfw::db::Engine::SQLite);
        // Done here because the hub wants its quick path set before the first connection, and
        // start() accepts only after makeRuntime().
        if (dispatcher.trustedAnswers())
            rt->hub.setQuick([this](const Internal::Request& req, Internal::RequestLog& l) {
                return Internal::answerTrusted(auth, dispatcher, req, l);
            });
        return rt;
    }

    // Every interval the keys past their retention go, on a worker (a statement on the
    // database must not hold an event loop); a full queue skips a turn.
    void schedulePrune(Runtime& rt)
    {
        // Armed before anything is pruned, so the first pruning comes one full interval after the
        // start.
        rt.pruneTimer->expires_after(options.callKeyPruneInterval);
        rt.pruneTimer->async_wait([this, &rt](boost::system::error_code ec) {
            // ec is set when stop() cancels the timer; stopping() covers a handler that was
            // already queued by then. Either way the timer is not armed again.
            if (ec || rt.hub.stopping())
                return;
            // The timer is rearmed without waiting for this job, whose result does not matter to
            // the schedule. The job uses the Impl, not rt.
            rt.hub.workers().tryPost([this] { pruneCallKeys(); });
            schedulePrune(rt);
        });
    }

    void pruneCallKeys()
    {
        // The outer handler turns a failure into a warning, so it does not reach the worker, and
        // the next turn tries again. A failed acquire() lands there directly, with no lease to
        // discard.
        try {
            auto lease = pool.acquire();
            try {
                hostfw::db::Transaction tx(*lease);
                // Qualified, because the plain name would find this member function instead.
                const long long gone = Internal::pruneCallKeys(
                    *lease, std::chrono::system_clock::now(), options.callKeyRetention);
                tx.commit();
                if (gone > 0)
                    log(LogLevel::Debug, "pruned " + std::to_string(gone) + " call keys");
            } catch (...) {
                // By now tx has been destroyed without a commit. The lease is discarded because
                // its connection may be what failed.
                lease.discard();
                throw;
            }
        } catch (const std::exception& e) {
            log(LogLevel::Warn, std::string("pruning the call keys failed: ")
                                    + Internal::logSafe(e.what()));
        }
    }

    // Must run before the first accept, which decides by rt.tls whether a connection speaks TLS.
    static void loadTls(Runtime& rt, const std::string& cert, const std::string& key)
    {
        rt.tls.emplace(net::ssl::context::tls_server);
        // With these versions off, TLS 1.2 and later remain.
        rt.tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2
                            | net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1
                            | net::ssl::context::no_tlsv1_1);
        // The error_code overloads are used so that either file's failure ends in the one message
        // below, which names the certificate.
        boost::system::error_code ec;
        rt.tls->use_certificate_chain_file(cert, ec);
        if (!ec)
            rt.tls->use_private_key_file(key, net::ssl::context::pem, ec);
        if (ec)
            throw hostfw::Error("server", "Não foi possível carregar o certificado TLS " + cert
                                              + " e sua chave");
    }

    static void listenOn(Runtime& rt, const std::string& listen, int port)
    {
        // Builds the exception and leaves the throw to the caller, so that each failing step
        // reports the same address and port.
        auto fail = [&] {
            return hostfw::Error("server", "Não foi possível escutar em " + listen + ":"
                                               + std::to_string(port)
                                               + " (endereço inválido ou porta em uso)");
        };
        boost::system::error_code ec;
        tcp::resolver resolver(rt.loops.front()->io);
        const auto flags = tcp::resolver::passive | tcp::resolver::numeric_service;
        const auto found = resolver.resolve(listen, std::to_string(port), flags, ec);
        if (ec || found.empty())
            throw fail();
        // Only the first address found is used: a name that resolves to both an IPv6 and an IPv4
        // address is served on one of them.
        const tcp::endpoint endpoint = *found.begin();
        tcp::acceptor& acceptor = *rt.acceptor;
        // Each later step runs only while ec is clear, so the first failure is the one that
        // counts. The reuse option has to be set before bind(); on Linux it allows a restart while
        // old connections are still in TIME_WAIT.
        acceptor.open(endpoint.protocol(), ec);
        // Not SO_REUSEPORT: a second server on the same port must be an error, not a
        // silent share of the calls.
        if (!ec)
            acceptor.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec)
            acceptor.bind(endpoint, ec);
        if (!ec)
            acceptor.listen(net::socket_base::max_listen_connections, ec);
        if (ec)
            throw fail();
    }
};

HttpServer::HttpServer(ServerOptions options) : d(std::make_unique<Impl>(std::move(options)))
{
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start(const std::string& listen, int port)
{
    // Held to the end, so a concurrent start() or stop() sees either nothing started or a complete
    // runtime.
    std::lock_guard lock(d->stateMutex);
    if (d->started)
        throw hostfw::Error("server", "O servidor de aplicação já foi iniciado");
    // Either setting asks for TLS, and then both are required: a certificate without a key is an
    // error, not a fall back to plain HTTP.
    const bool useTls = !d->options.tlsCert.empty() || !d->options.tlsKey.empty();
    if (useTls && (d->options.tlsCert.empty() || d->options.tlsKey.empty()))
        throw hostfw::Error("server", "Informe o certificado e a chave TLS juntos");
    // Kept local until everything that can be refused has been checked. A throw below destroys it
    // and leaves started false, so start() can be tried again.
    auto rt = d->makeRuntime();
    if (useTls)
        Impl::loadTls(*rt, d->options.tlsCert, d->options.tlsKey);
    Impl::listenOn(*rt, listen, port);
    // Read back from the socket, because port 0 lets the system choose one.
    m_port = rt->acceptor->local_endpoint().port();

    std::unique_ptr<Internal::MetricsListener> metrics;
    std::optional<std::pair<std::string, int>> metricsAt;
    if (!d->options.metricsListen.empty()) {
        metricsAt = Internal::splitHostPort(d->options.metricsListen);
        if (!metricsAt)
            throw hostfw::Error("server", "Endereço das métricas inválido: \""
                                              + d->options.metricsListen
                                              + "\" (use ENDEREÇO:PORTA)");
        metrics = std::make_unique<Internal::MetricsListener>(
            [this] { return d->metrics.registry.text(); });
        metrics->start(metricsAt->first, metricsAt->second);
    }

    // The accept and the timer are armed from this thread, which is fine only while no loop runs;
    // after run() they belong to the first loop's thread.
    rt->accept();
    d->schedulePrune(*rt);
    rt->run();
    // Moves the pointer, not the Runtime, so the references the handlers already hold stay valid.
    d->runtime = std::move(rt);
    d->metricsListener = std::move(metrics);
    m_metricsPort = d->metricsListener ? d->metricsListener->port() : 0;
    d->started = true;
    d->stopping = false;
    // At every level: whoever started the server is told where it listens.
    d->write(LogLevel::Info, std::string("listening on ") + (useTls ? "https://" : "http://")
                                 + listen + ":" + std::to_string(m_port));
    if (metricsAt)
        d->write(LogLevel::Info, "metrics on http://" + metricsAt->first + ":"
                                     + std::to_string(m_metricsPort) + "/metrics");
}

bool HttpServer::running() const
{
    // False as soon as a stop begins, even though requests may still be finishing.
    std::lock_guard lock(d->stateMutex);
    return d->started && !d->stopping;
}

bool HttpServer::tls() const
{
    // Tells what is configured, also before start(). No lock is needed, as the options are not
    // changed after construction.
    return !d->options.tlsCert.empty() && !d->options.tlsKey.empty();
}

// Takes the server down from the outside in: metrics, new connections, open connections, workers,
// loops. The destructor calls it too, so it does nothing on a server that was not started.
void HttpServer::stop()
{
    std::unique_lock lock(d->stateMutex);
    // A second caller returns at once, without waiting for the first one's drain; wait() is the
    // call that does.
    if (!d->started || d->stopping)
        return;
    d->stopping = true;
    // Stays valid without the lock: stopping turns other stops away, started turns a start away,
    // and so nobody else resets the runtime.
    Runtime& rt = *d->runtime;
    // Released because the drain can take up to stopBound, and running() and wait() must not block
    // on it.
    lock.unlock();

    // Goes first, because a scrape reads the runtime's pools and hub.
    if (d->metricsListener)
        d->metricsListener->stop();

    // The acceptor and timers are not made for use from two threads at once, so they are closed on
    // their own loop, which is still running.
    net::post(rt.acceptor->get_executor(), [&rt] {
        boost::system::error_code ec;
        rt.acceptor->close(ec);
        rt.pause->cancel();
        rt.pruneTimer->cancel();
    });
    // The loops and workers must still be running here, as busy connections need both to finish
    // their answers. Past the bound, what is left goes down with the loops.
    if (!rt.hub.closeAll(stopBound))
        d->log(LogLevel::Warn, "stopping with connections still open");
    rt.hub.workers().stop();
    rt.hub.readinessWorker().stop();
    rt.hub.signIns().stop();
    // Joins the loop threads, after which nothing on them can touch the runtime and it may be
    // destroyed.
    rt.stop();

    lock.lock();
    d->metricsListener.reset();
    m_metricsPort = 0;
    d->runtime.reset();
    // Cleared after the runtime is gone, so that a caller woken from wait() finds the server down
    // and may start it again.
    d->started = false;
    d->stopping = false;
    d->stopped.notify_all();
}

void HttpServer::wait()
{
    std::unique_lock lock(d->stateMutex);
    // Returns at once when the server is not started. The condition is on started, not stopping,
    // so the wait lasts until the drain is complete.
    d->stopped.wait(lock, [this] { return !d->started; });
}

// The same object across stops and starts, valid as long as the server itself.
Authenticator& HttpServer::authenticator() { return d->auth; }

} // namespace cmpserver
