#include "server/transport/http_connection.h"

#include "platform/db/db_error.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <optional>
#include <type_traits>

namespace cmpserver::Internal {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// After an answer that closes the connection, what the peer still sends is read and dropped
// for a while: closing with unread data would reset the connection and could destroy the
// answer before the peer reads it.
constexpr std::size_t drainBytes = 1u << 20;
constexpr std::chrono::seconds drainTime{2};

std::string text(beast::string_view v)
{
    return std::string(v.data(), v.size());
}



template <class Stream>
class HttpConnection : public Connection,
                       public std::enable_shared_from_this<HttpConnection<Stream>> {
public:
    static constexpr bool tls = std::is_same_v<Stream, TlsStream>;

    template <class... StreamArgs>
    HttpConnection(ConnectionHub& hub, std::string peer, StreamArgs&&... args)
        : m_hub(hub), m_opt(hub.options()), m_peer(std::move(peer)),
          m_stream(std::forward<StreamArgs>(args)...)
    {
    }

    ~HttpConnection() override
    {
        releaseBody();
        m_hub.remove(this);
    }

    void start()
    {
        // A new connection has the request deadline for its first request (and the TLS
        // handshake): saying nothing does not keep it open.
        if (m_hub.stopping())
            return close();
        lowest().expires_after(m_opt.requestTimeout);
        if constexpr (tls) {
            m_state = State::Reading;
            m_stream.async_handshake(net::ssl::stream_base::server,
                                     [self = this->shared_from_this()](beast::error_code ec) {
                                         if (ec)
                                             return self->close();
                                         self->readHeader();
                                     });
        } else {
            readHeader();
        }
    }

    void shutdown() override
    {
        net::post(m_stream.get_executor(), [self = this->shared_from_this()] {
            if (self->m_state != State::Busy && self->m_state != State::Writing)
                self->close();
        });
    }

private:
    enum class State { Idle, Reading, Busy, Writing, Draining, Closed };

    beast::tcp_stream& lowest() { return beast::get_lowest_layer(m_stream); }

    // Between requests: the idle limit until the next one's first byte, then its deadline.
    void readNext()
    {
        if (m_hub.stopping())
            return close();
        if (m_buffer.size() > 0) { // pipelined: the next request is here already
            lowest().expires_after(m_opt.requestTimeout);
            return readHeader();
        }
        m_state = State::Idle;
        lowest().expires_after(m_opt.idleTimeout);
        m_stream.async_read_some(
            m_buffer.prepare(4096),
            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                if (ec)
                    return self->close();
                self->m_buffer.commit(n);
                self->lowest().expires_after(self->m_opt.requestTimeout);
                self->readHeader();
            });
    }

    void readHeader()
    {
        m_state = State::Reading;
        m_log = RequestLog();
        m_log.requestId = m_hub.requestIds().next();
        m_log.client = m_peer;
        m_httpMethod.clear();
        m_path.clear();
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(m_opt.maxHeaderBytes));
        m_parser->body_limit(m_opt.maxBodyBytes);
        beast::error_code buffered;
        parseBuffered(true, buffered);
        if (buffered)
            return readFailed(buffered);
        if (m_parser->is_header_done())
            return onHeader(buffered);
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = this->shared_from_this()](beast::error_code ec,
                                                                  std::size_t) {
                                    self->onHeader(ec);
                                });
    }

    void onHeader(beast::error_code ec)
    {
        if (ec)
            return readFailed(ec);
        auto& msg = m_parser->get();
        m_version = msg.version();
        m_httpMethod = text(msg.method_string());
        const std::string target = text(msg.target());
        // Never the query: it may carry a key (feed URLs).
        m_path = target.substr(0, target.find('?'));
        identify(msg);
        // Refused on the length it announces, before a byte of the body is read.
        const auto length = m_parser->content_length();
        if (length && *length > m_opt.maxBodyBytes)
            return readFailed(http::error::body_limit);
        // Every connection may be sending a body at once: their sum is bounded too.
        const std::size_t body = length ? static_cast<std::size_t>(*length)
                                 : msg.chunked() ? m_opt.maxBodyBytes
                                                 : 0;
        if (!m_hub.reserveBody(body))
            return busy(false);
        m_reserved = body;
        if (beast::iequals(msg[http::field::expect], "100-continue")) {
            auto cont = std::make_shared<http::response<http::empty_body>>(
                http::status::continue_, msg.version());
            return http::async_write(m_stream, *cont,
                                     [self = this->shared_from_this(),
                                      cont](beast::error_code e, std::size_t) {
                                         if (e)
                                             return self->close();
                                         self->readBody();
                                     });
        }
        readBody();
    }

    // Behind a trusted balancer the client is the one it names, and its request id is kept;
    // from anyone else both headers are ignored.
    void identify(const http::request<http::string_body>& msg)
    {
        const TrustedProxies& proxies = m_hub.trustedProxies();
        if (!proxies.contains(m_peer))
            return;
        std::vector<std::string> forwarded;
        for (const auto& field : msg)
            if (beast::iequals(field.name_string(), "X-Forwarded-For"))
                forwarded.push_back(text(field.value()));
        m_log.client = proxies.clientOf(m_peer, forwarded);
        const std::string id = text(msg["X-Request-Id"]);
        if (acceptableRequestId(id))
            m_log.requestId = id;
    }

    // Most requests arrive whole in their first read: what is buffered already is parsed
    // here, sparing the reads a round through the event loop each. Stops at the end of the
    // header (`headerOnly`) or of the message, or when the parser needs more bytes.
    void parseBuffered(bool headerOnly, beast::error_code& ec)
    {
        while (m_buffer.size() > 0 && !m_parser->is_done()
               && !(headerOnly && m_parser->is_header_done())) {
            const std::size_t used = m_parser->put(m_buffer.data(), ec);
            m_buffer.consume(used);
            if (ec == http::error::need_more) {
                ec = {};
                return;
            }
            if (ec || used == 0)
                return;
        }
    }

    void readBody()
    {
        beast::error_code buffered;
        parseBuffered(false, buffered);
        if (buffered)
            return readFailed(buffered);
        if (m_parser->is_done())
            return dispatch();
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec)
                                 return self->readFailed(ec);
                             self->dispatch();
                         });
    }

    // A request that cannot be read whole: answered when the peer can still take an answer,
    // and the connection closed either way.
    void readFailed(beast::error_code ec)
    {
        Response res;
        if (ec == http::error::body_limit) {
            answerError(res, 413, "Requisição grande demais: o limite é de "
                                      + std::to_string(m_opt.maxBodyBytes) + " bytes.");
        } else if (ec == http::error::header_limit) {
            answerError(res, 431, "Cabeçalhos da requisição grandes demais: o limite é de "
                                      + std::to_string(m_opt.maxHeaderBytes) + " bytes.");
        } else if (ec.category() == http::make_error_code(http::error::bad_method).category()
                   && ec != http::error::end_of_stream && ec != http::error::partial_message) {
            answerError(res, 400, "Requisição malformada.");
        } else {
            return close(); // gone, or past the deadline
        }
        m_keepAlive = false;
        write(std::move(res));
    }

    void dispatch()
    {
        auto& msg = m_parser->get();
        m_keepAlive = msg.keep_alive();
        m_version = msg.version();
        Request req;
        req.method = m_httpMethod;
        req.path = m_path;
        if (const std::string target = text(msg.target()); target.find('?') != std::string::npos)
            req.query = target.substr(target.find('?') + 1);
        req.authorization = text(msg[http::field::authorization]);
        for (const auto& field : msg)
            if (beast::iequals(field.name_string(), "Idempotency-Key"))
                req.idempotencyKey = req.idempotencyKey
                                         ? *req.idempotencyKey + ", " + text(field.value())
                                         : text(field.value());
        req.ifNoneMatch = text(msg[http::field::if_none_match]);
        req.ifModifiedSince = text(msg[http::field::if_modified_since]);
        req.body = std::move(msg.body());
        req.peer = m_log.client;
        m_parser.reset();
        m_state = State::Busy;
        const Work work = workOf(req, m_hub.shortReadsHere());
        // Work done here holds the loop, so no timer can fire before write() sets the next.
        if (work == Work::Here)
            return write(m_hub.handle(req, m_log));
        if (work == Work::Database)
            if (auto res = m_hub.quick(req, m_log))
                return write(std::move(*res));
        lowest().expires_never(); // the work has no deadline of the peer's making
        auto self = this->shared_from_this();
        const bool signIn = work == Work::SignIn;
        const auto deadline = std::chrono::steady_clock::now() + m_opt.requestTimeout;
        WorkerPool& pool = signIn                    ? m_hub.signIns()
                           : work == Work::Database ? m_hub.workers()
                                                    : m_hub.readinessWorker();
        const bool queued = pool.tryPost([self, signIn, deadline, req = std::move(req)] {
            // A sign-in that waited its whole deadline for a turn is not worth a hash now.
            if (signIn && std::chrono::steady_clock::now() > deadline) {
                self->m_log.outcome = "timeout";
                net::post(self->m_stream.get_executor(), [self] { self->busy(true); });
                return;
            }
            Response res = self->m_hub.handle(req, self->m_log);
            net::post(self->m_stream.get_executor(),
                      [self, res = std::move(res)]() mutable { self->write(std::move(res)); });
        });
        if (!queued)
            busy(true);
    }

    // 503 at once rather than a wait; the connection stays open when the request was read.
    void busy(bool requestRead)
    {
        Response res;
        res.headers.emplace_back("Retry-After", "1");
        answerError(res, 503, "Servidor ocupado. Tente novamente em instantes.");
        if (!requestRead)
            m_keepAlive = false;
        write(std::move(res));
    }

    void releaseBody()
    {
        m_hub.releaseBody(m_reserved);
        m_reserved = 0;
    }

    void write(Response res)
    {
        if (res.abandon) {
            m_log.outcome = "answer-dropped";
            m_hub.done(m_log, m_httpMethod, m_path, res.status);
            releaseBody();
            return close();
        }
        auto msg = std::make_shared<http::response<http::string_body>>();
        msg->version(m_version);
        msg->result(static_cast<unsigned>(res.status));
        // A 304 has no body, so nothing to name the type of.
        if (res.status != 304)
            msg->set(http::field::content_type, jsonContentType);
        for (const auto& [name, value] : res.headers)
            msg->set(name, value);
        msg->set("X-Request-Id", m_log.requestId);
        // HEAD: the headers a GET would have, its length included, and never a body.
        const bool head = m_httpMethod == "HEAD";
        const std::size_t length = res.body.size();
        if (!head)
            msg->body() = std::move(res.body);
        m_keepAlive = m_keepAlive && !m_hub.stopping();
        msg->keep_alive(m_keepAlive);
        msg->prepare_payload();
        if (head && res.status != 304)
            msg->content_length(length);
        m_status = res.status;
        m_state = State::Writing;
        lowest().expires_after(m_opt.writeTimeout);
        http::async_write(m_stream, *msg,
                          [self = this->shared_from_this(), msg](beast::error_code ec,
                                                                 std::size_t) {
                              self->releaseBody();
                              self->m_hub.done(
                                  self->m_log,
                                  self->m_httpMethod.empty() ? "-" : self->m_httpMethod,
                                  self->m_path.empty() ? "-" : self->m_path, self->m_status);
                              if (ec)
                                  return self->close();
                              if (!self->m_keepAlive)
                                  return self->drain();
                              self->readNext();
                          });
    }

    void drain()
    {
        if constexpr (tls) {
            close();
        } else {
            m_state = State::Draining;
            beast::error_code ec;
            lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
            lowest().expires_after(drainTime);
            drainSome();
        }
    }

    void drainSome()
    {
        m_buffer.clear();
        m_stream.async_read_some(
            m_buffer.prepare(16384),
            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                self->m_drained += n;
                if (ec || self->m_drained > drainBytes)
                    return self->close();
                self->drainSome();
            });
    }

    void close()
    {
        if (m_state == State::Closed)
            return;
        m_state = State::Closed;
        beast::error_code ec;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ec);
        lowest().close();
    }

    ConnectionHub& m_hub;
    const ServerOptions& m_opt;
    std::string m_peer;
    Stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    State m_state = State::Reading;
    RequestLog m_log;
    std::string m_httpMethod;
    std::string m_path;
    unsigned m_version = 11;
    bool m_keepAlive = false;
    int m_status = 0;
    std::size_t m_drained = 0;
    std::size_t m_reserved = 0; // of the hub's body budget, for the request being served
};

} // namespace

ConnectionHub::ConnectionHub(const ServerOptions& options, Handler handler, Log log, Done done,
                             bool shortReadsHere)
    : m_options(options), m_handler(std::move(handler)), m_log(std::move(log)),
      m_done(std::move(done)),
      m_shortReadsHere(shortReadsHere),
      m_proxies(options.trustedProxies), m_workers(options.threads, options.workerQueue, "cmpserver-db"),
      m_signIns(options.signInHashes, options.signInQueue, "cmpserver-login")
{
}

std::optional<Response> ConnectionHub::quick(const Request& req, RequestLog& log)
{
    if (!m_quick)
        return std::nullopt;
    try {
        return m_quick(req, log);
    } catch (const std::exception&) {
        // The usual way answers it, faults and all.
        return std::nullopt;
    }
}

Response ConnectionHub::handle(const Request& req, RequestLog& log)
{
    // Whatever the endpoints throw becomes one well-formed answer; the details go to the log
    // only (they may name tables, never credentials).
    std::string what = "unknown exception";
    try {
        Response res = m_handler(req, log);
        if (!log.problem.empty())
            m_log(LogLevel::Warn, "database unavailable id=" + log.requestId + ": "
                                      + logSafe(log.problem));
        return res;
    } catch (const hostfw::db::DbError& e) {
        what = e.what();
        log.dbError = hostfw::db::errorKindName(e.kind());
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    m_log(LogLevel::Error, "internal error id=" + log.requestId + ": " + logSafe(what));
    log.outcome = "error";
    Response res;
    answerError(res, 500, "Erro interno do servidor de aplicação. "
                          "Tente novamente ou avise o suporte.");
    return res;
}

bool ConnectionHub::reserveBody(std::size_t bytes)
{
    const std::size_t budget = std::max(m_options.maxBufferedBodyBytes, m_options.maxBodyBytes);
    std::size_t now = m_bodyBytes.load();
    do {
        if (bytes > 0 && now + bytes > budget)
            return false;
    } while (!m_bodyBytes.compare_exchange_weak(now, now + bytes));
    return true;
}

void ConnectionHub::releaseBody(std::size_t bytes)
{
    m_bodyBytes -= bytes;
}

std::size_t ConnectionHub::openConnections()
{
    std::lock_guard lock(m_mutex);
    return m_open.size();
}

void ConnectionHub::add(const std::shared_ptr<Connection>& c)
{
    std::lock_guard lock(m_mutex);
    m_open.emplace(c.get(), c);
}

void ConnectionHub::remove(Connection* c)
{
    std::lock_guard lock(m_mutex);
    m_open.erase(c);
    if (m_open.empty())
        m_closed.notify_all();
}

bool ConnectionHub::closeAll(std::chrono::milliseconds bound)
{
    m_stopping = true;
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [raw, weak] : m_open)
            if (auto c = weak.lock())
                open.push_back(std::move(c));
    }
    for (const auto& c : open)
        c->shutdown();
    open.clear();
    std::unique_lock lock(m_mutex);
    return m_closed.wait_for(lock, bound, [this] { return m_open.empty(); });
}

void serveConnection(ConnectionHub& hub, tcp::socket socket, net::ssl::context* tls)
{
    beast::error_code ec;
    // Answers are small and waited for: send each at once.
    socket.set_option(tcp::no_delay(true), ec);
    const auto remote = socket.remote_endpoint(ec);
    std::string peer = ec ? std::string() : remote.address().to_string();
    // The connection starts on its own event loop's thread, which serves it from then on.
    const auto loop = socket.get_executor();
    if (tls) {
        auto c = std::make_shared<HttpConnection<TlsStream>>(hub, std::move(peer),
                                                             std::move(socket), *tls);
        hub.add(c);
        net::post(loop, [c] { c->start(); });
    } else {
        auto c = std::make_shared<HttpConnection<beast::tcp_stream>>(hub, std::move(peer),
                                                                     std::move(socket));
        hub.add(c);
        net::post(loop, [c] { c->start(); });
    }
}

} // namespace cmpserver::Internal
