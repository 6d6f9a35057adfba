#include "platform/net/http_link.h"

#include "platform/core/errors.h"
#include "platform/net/call_runner.h"

#include <fstream>
#include <optional>

namespace hostfw::Internal {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A server closes a kept connection for idleness after a second at the soonest
// (cmpserver --keep-alive-seconds), and its close reaches us within a round trip of our
// request: a failure later than that, or sooner in the idle time, was not that close.
constexpr auto minServerIdle = 1s;
constexpr auto closeNoticeBound = 1s;

std::pair<time_t, time_t> split(int ms)
{
    ms = std::max(1, ms);
    return {ms / 1000, (ms % 1000) * 1000};
}

bool readable(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return in.good() && in.peek() != std::ifstream::traits_type::eof();
}

} // namespace

std::string where(const ServerAddress& server)
{
    return "(" + server.host + ":" + std::to_string(server.port) + ")";
}

LinkPtr makeLink(const ServerAddress& server, int connectMs, int readMs)
{
    if (server.tls && !server.caCertFile.empty() && !readable(server.caCertFile))
        throw Error("net", "Não foi possível ler o certificado de confiança do servidor de "
                           "aplicação: " + server.caCertFile + ".");
    // The certificate is checked against the name the client is made with; with another name
    // than the address, the name is mapped to the address to connect to.
    const std::string& name = server.tls && !server.serverName.empty() ? server.serverName
                                                                       : server.host;
    const std::string base =
        (server.tls ? "https://" : "http://") + name + ":" + std::to_string(server.port);
    auto link = std::make_shared<Link>();
    link->server = server;
    link->client = std::make_unique<httplib::Client>(base);
    httplib::Client& client = *link->client;
    if (name != server.host)
        client.set_hostname_addr_map({{name, server.host}});
    if (server.tls) {
        client.enable_server_certificate_verification(true);
        if (!server.caCertFile.empty())
            client.set_ca_cert_path(server.caCertFile);
    }
    const auto c = split(connectMs);
    client.set_connection_timeout(c.first, c.second);
    link->setReadTimeout(readMs);
    client.set_keep_alive(true);
    // Headers and body go out in two writes: without this, Nagle and delayed ACKs add tens
    // of milliseconds to every call.
    client.set_tcp_nodelay(true);
    client.set_follow_location(false);
    return link;
}

void Link::setReadTimeout(int ms)
{
    readMs = std::max(1, ms);
    const auto r = split(readMs);
    client->set_read_timeout(r.first, r.second);
    client->set_write_timeout(r.first, r.second);
}

namespace {

struct Attempt {
    httplib::Result result{nullptr, httplib::Error::Unknown};
    bool kept = false;      // sent on a connection kept from an earlier answer
    bool headSeen = false;  // the answer's status and headers arrived
    Clock::duration idle{}; // how long the kept connection had waited
    Clock::duration took{}; // from sending to the end of the exchange
};

Attempt attempt(Link& link, httplib::Request request)
{
    Attempt a;
    a.kept = link.client->is_socket_open() != 0;
    const auto start = Clock::now();
    a.idle = a.kept ? start - link.lastAnswer : Clock::duration{};
    request.response_handler = [&a](const httplib::Response&) {
        a.headSeen = true;
        return true;
    };
    a.result = link.client->send(request);
    const auto end = Clock::now();
    a.took = end - start;
    if (a.result)
        link.lastAnswer = end;
    return a;
}

// Whether the failure shows that the server never took the request (see runExchange).
bool notTaken(const Attempt& a)
{
    if (a.result || !a.kept || a.headSeen)
        return false;
    if (a.result.error() == httplib::Error::Write)
        return true;
    return a.result.error() == httplib::Error::Read && a.idle >= minServerIdle
           && a.took < closeNoticeBound;
}

} // namespace

Exchange runExchange(const LinkPtr& link, httplib::Request request)
{
    std::optional<Exchange> done;
    runServerExchange([&done, link, &request] {
        const std::lock_guard<std::mutex> lock(link->mutex);
        Attempt first = attempt(*link, request);
        Exchange e;
        if (notTaken(first)) {
            // The client has closed the broken connection: this one opens a new one.
            link->client->stop();
            first = attempt(*link, request);
            e.resent = true;
        }
        e.result = std::move(first.result);
        if (!e.result) {
            // A request whose writing failed never reached the server whole; one that was
            // written and got no answer may have run.
            const auto error = e.result.error();
            e.mayHaveRun = error == httplib::Error::Read || error == httplib::Error::Unknown
                           || error == httplib::Error::Canceled;
            e.timedOut = error == httplib::Error::Read
                         && first.took >= std::chrono::milliseconds(link->readMs) - 50ms;
        }
        done.emplace(std::move(e));
    });
    return std::move(*done);
}

std::string noAnswerText(const Exchange& exchange, const ServerAddress& server,
                         bool operation)
{
    const std::string mayHaveRun =
        operation && exchange.mayHaveRun
            ? " A operação pode ter sido feita no servidor: confira antes de repeti-la."
            : "";
    switch (exchange.result.error()) {
    case httplib::Error::Read:
        if (exchange.timedOut || !operation)
            return "Servidor de aplicação não respondeu a tempo " + where(server) + "."
                   + mayHaveRun;
        return "A conexão com o servidor de aplicação " + where(server)
               + " caiu antes da resposta completa." + mayHaveRun;
    case httplib::Error::Canceled:
    case httplib::Error::Unknown:
        return "A conexão com o servidor de aplicação " + where(server)
               + " foi interrompida." + mayHaveRun;
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLServerVerification:
        return "Não foi possível estabelecer conexão segura com o servidor de aplicação "
               + where(server) + ": confira o certificado de confiança e o nome do "
                                 "servidor nas configurações.";
    case httplib::Error::SSLLoadingCerts:
        return "Não foi possível carregar o certificado de confiança do servidor de "
               "aplicação " + where(server) + ".";
    default: return "Servidor de aplicação indisponível " + where(server) + ".";
    }
}

} // namespace hostfw::Internal
