#include "server/transport/metrics_listener.h"

#include "platform/core/errors.h"
#include "server/transport/metrics.h"
#include "server/transport/thread_name.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <charconv>
#include <thread>

namespace cmpserver::Internal {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr std::chrono::seconds deadline{10};
constexpr int maxConnections = 16;

class MetricsConnection : public std::enable_shared_from_this<MetricsConnection> {
public:
    MetricsConnection(tcp::socket socket, const std::function<std::string()>& body,
                      std::atomic<int>& open)
        : m_stream(std::move(socket)), m_body(body), m_open(open)
    {
        ++m_open;
    }
    ~MetricsConnection() { --m_open; }

    void read()
    {
        m_parser.emplace();
        m_parser->header_limit(8192);
        m_parser->body_limit(0);
        m_stream.expires_after(deadline);
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec)
                                 return self->close();
                             self->answer();
                         });
    }

private:
    void answer()
    {
        const auto& req = m_parser->get();
        auto res = std::make_shared<http::response<http::string_body>>();
        res->version(req.version());
        const std::string target(req.target());
        const std::string path = target.substr(0, target.find('?'));
        const bool head = req.method() == http::verb::head;
        std::size_t length = 0;
        if (path != "/metrics") {
            res->result(http::status::not_found);
            res->set(http::field::content_type, "text/plain; charset=utf-8");
            res->body() = "not found\n";
        } else if (req.method() != http::verb::get && !head) {
            res->result(http::status::method_not_allowed);
            res->set(http::field::allow, "GET, HEAD");
            res->set(http::field::content_type, "text/plain; charset=utf-8");
            res->body() = "method not allowed\n";
        } else {
            res->result(http::status::ok);
            res->set(http::field::content_type, MetricsRegistry::contentType);
            res->body() = m_body();
        }
        length = res->body().size();
        if (head)
            res->body().clear();
        res->keep_alive(req.keep_alive());
        res->prepare_payload();
        if (head)
            res->content_length(length);
        m_stream.expires_after(deadline);
        http::async_write(m_stream, *res,
                          [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
                              if (ec || !res->keep_alive())
                                  return self->close();
                              self->read();
                          });
    }

    void close()
    {
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        m_stream.close();
    }

    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::empty_body>> m_parser;
    const std::function<std::string()>& m_body;
    std::atomic<int>& m_open;
};

} // namespace

std::optional<std::pair<std::string, int>> splitHostPort(const std::string& text)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size())
        return std::nullopt;
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            return std::nullopt;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return std::nullopt; // an IPv6 address goes in brackets
    }
    int port = -1;
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, port);
    if (ec != std::errc() || end != last || port < 0 || port > 65535)
        return std::nullopt;
    return std::make_pair(host, port);
}

struct MetricsListener::Impl {
    // Before the io_context: the connections it still holds at the end use both.
    std::function<std::string()> body;
    std::atomic<int> open{0};
    net::io_context io{1};
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    tcp::acceptor acceptor{io};
    std::thread thread;

    void accept()
    {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted)
                return;
            // Nothing but a scraper comes here: past a few at once, the newest wait no turn.
            if (!ec && open.load() < maxConnections)
                std::make_shared<MetricsConnection>(std::move(socket), body, open)->read();
            accept();
        });
    }
};

MetricsListener::MetricsListener(std::function<std::string()> body) : d(std::make_unique<Impl>())
{
    d->body = std::move(body);
}

MetricsListener::~MetricsListener() { stop(); }

void MetricsListener::start(const std::string& host, int port)
{
    auto fail = [&] {
        return hostfw::Error("server", "Não foi possível escutar as métricas em " + host + ":"
                                           + std::to_string(port)
                                           + " (endereço inválido ou porta em uso)");
    };
    beast::error_code ec;
    tcp::resolver resolver(d->io);
    const auto found = resolver.resolve(
        host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || found.empty())
        throw fail();
    const tcp::endpoint endpoint = *found.begin();
    d->acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        d->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        d->acceptor.bind(endpoint, ec);
    if (!ec)
        d->acceptor.listen(16, ec);
    if (ec) {
        d->acceptor.close(ec);
        throw fail();
    }
    m_port = d->acceptor.local_endpoint().port();
    d->work.emplace(d->io.get_executor());
    d->accept();
    d->thread = std::thread([this] {
        nameThisThread("cmpserver-metric");
        d->io.run();
    });
}

void MetricsListener::stop()
{
    if (!d->thread.joinable())
        return;
    net::post(d->io, [this] {
        beast::error_code ec;
        d->acceptor.close(ec);
    });
    d->work.reset();
    d->io.stop();
    d->thread.join();
}

} // namespace cmpserver::Internal
