#include "server/transport/http_server.h"

#include "platform/core/errors.h"
#include "platform/db/connection_pool.h"
#include "server/rules/dispatcher.h"
#include "server/transport/authenticator.h"
#include "server/transport/endpoints.h"
#include "server/transport/request_log.h"
#include "server/transport/token_secret.h"

#include <httplib.h>

#include <sys/socket.h>

#include <condition_variable>
#include <ctime>
#include <iostream>
#include <mutex>
#include <thread>

namespace cmpserver {

namespace {

std::string timestamp()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

} // namespace

struct HttpServer::Impl {
    ServerOptions options;
    std::mutex logMutex;
    hostfw::db::ConnectionPool pool;
    Dispatcher dispatcher;
    Authenticator auth;
    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    std::mutex stateMutex;
    std::condition_variable stopped;
    bool started = false;
    bool stopping = false;

    explicit Impl(ServerOptions o)
        : options(std::move(o)), pool(options.dbUrl, std::max(1, options.threads)),
          dispatcher(pool),
          auth(pool,
               TokenSigner(loadTokenKey(options.tokenSecret, options.dataDir),
                           options.tokenLifetime),
               options.throttle)
    {
    }

    void log(const std::string& line)
    {
        const std::string text = timestamp() + " " + line;
        if (options.log) {
            options.log(text);
            return;
        }
        std::lock_guard lock(logMutex);
        std::cerr << "cmpserver: " << text << '\n';
    }

    void configure(httplib::Server& s);
};

void HttpServer::Impl::configure(httplib::Server& s)
{
    const int threads = std::max(1, options.threads);
    s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    s.set_payload_max_length(options.maxBodyBytes);
    s.set_read_timeout(options.readTimeout);
    s.set_write_timeout(options.writeTimeout);
    s.set_keep_alive_max_count(1000);
    s.set_keep_alive_timeout(2); // stop() waits for idle connections up to this
    s.set_tcp_nodelay(true);
    // cpp-httplib's default also sets SO_REUSEPORT, which lets a second server bind the same
    // port and silently take part of the calls; a port in use must be an error instead.
    s.set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    s.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        Internal::RequestLog::begin();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        log(Internal::RequestLog::current().line(req.method, req.path, res.status));
    });
    s.set_error_handler([this](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            Internal::answerTransportError(res, options.maxBodyBytes);
    });
    // Whatever a handler throws becomes one well-formed answer; the details go to the log
    // only (they may name tables, never credentials).
    s.set_exception_handler([this](const httplib::Request&, httplib::Response& res,
                                   std::exception_ptr ep) {
        std::string what = "unknown exception";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        log("internal error: " + what);
        Internal::RequestLog::current().outcome = "error";
        Internal::answerError(res, 500, "Erro interno do servidor de aplicação. "
                                        "Tente novamente ou avise o suporte.");
    });

    s.Get("/health", Internal::handleHealth);
    s.Post("/login", [this](const httplib::Request& req, httplib::Response& res) {
        Internal::handleLogin(auth, req, res);
    });
    s.Post("/call", [this](const httplib::Request& req, httplib::Response& res) {
        Internal::handleCall(auth, dispatcher, req, res);
    });
}

HttpServer::HttpServer(ServerOptions options) : d(std::make_unique<Impl>(std::move(options)))
{
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start(const std::string& listen, int port)
{
    std::lock_guard lock(d->stateMutex);
    if (d->started)
        throw hostfw::Error("server", "O servidor de aplicação já foi iniciado");
    const bool useTls = !d->options.tlsCert.empty() || !d->options.tlsKey.empty();
    if (useTls) {
        if (d->options.tlsCert.empty() || d->options.tlsKey.empty())
            throw hostfw::Error("server", "Informe o certificado e a chave TLS juntos");
        auto ssl = std::make_unique<httplib::SSLServer>(d->options.tlsCert.c_str(),
                                                        d->options.tlsKey.c_str());
        if (!ssl->is_valid())
            throw hostfw::Error("server", "Não foi possível carregar o certificado TLS "
                                              + d->options.tlsCert + " e sua chave");
        d->http = std::move(ssl);
    } else {
        d->http = std::make_unique<httplib::Server>();
    }
    d->configure(*d->http);

    const int bound = port == 0 ? d->http->bind_to_any_port(listen)
                                : (d->http->bind_to_port(listen, port) ? port : -1);
    if (bound <= 0) {
        d->http.reset();
        throw hostfw::Error("server", "Não foi possível escutar em " + listen + ":"
                                          + std::to_string(port)
                                          + " (endereço inválido ou porta em uso)");
    }
    m_port = bound;
    d->started = true;
    d->stopping = false;
    d->thread = std::thread([this] { d->http->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs, so do not return before it does.
    for (int i = 0; i < 5000 && !d->http->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d->log(std::string("listening on ") + (useTls ? "https://" : "http://") + listen + ":"
           + std::to_string(bound));
}

bool HttpServer::running() const
{
    std::lock_guard lock(d->stateMutex);
    return d->started && !d->stopping;
}

bool HttpServer::tls() const
{
    return !d->options.tlsCert.empty() && !d->options.tlsKey.empty();
}

void HttpServer::stop()
{
    std::unique_lock lock(d->stateMutex);
    if (!d->started || d->stopping)
        return;
    d->stopping = true;
    d->http->stop();
    std::thread t = std::move(d->thread);
    lock.unlock();
    if (t.joinable())
        t.join();
    lock.lock();
    d->started = false;
    d->stopping = false;
    d->stopped.notify_all();
}

void HttpServer::wait()
{
    std::unique_lock lock(d->stateMutex);
    d->stopped.wait(lock, [this] { return !d->started; });
}

Authenticator& HttpServer::authenticator() { return d->auth; }

} // namespace cmpserver
