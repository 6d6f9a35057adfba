#include "platform/net/http_link.h"

#include "platform/core/errors.h"
#include "platform/net/call_runner.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <random>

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

// Whether the server may have run the request whose attempt got no answer: one whose writing
// failed never reached it whole; one that was written may have.
bool mayHaveRun(const Attempt& a)
{
    if (a.result)
        return false;
    const auto error = a.result.error();
    return error == httplib::Error::Read || error == httplib::Error::Unknown
           || error == httplib::Error::Canceled;
}

// Whether the attempt leaves unknown if the server ran the request. A balancer answers 502
// for a server that failed during the request and 504 for one that did not answer in time;
// the application server itself never does.
bool unsettled(const Attempt& a)
{
    if (a.result)
        return a.result->status == 502 || a.result->status == 504;
    const auto error = a.result.error();
    return error == httplib::Error::Read || error == httplib::Error::Write
           || error == httplib::Error::Unknown;
}

// Whether a server that did not answer a plain request speaks TLS on that port: a handshake
// (the certificate unchecked: only GET /health goes, with nothing of the user's) and any
// answer over it.
bool answersInTls(const ServerAddress& server)
{
    httplib::SSLClient probe(server.host, server.port);
    probe.enable_server_certificate_verification(false);
    probe.set_connection_timeout(2, 0);
    probe.set_read_timeout(2, 0);
    probe.set_write_timeout(2, 0);
    return static_cast<bool>(probe.Get("/health"));
}

// A plain request a TLS server could not read: it closes the connection (cmpserver) or, as a
// TLS proxy does, answers 400 with a page of its own rather than the server's JSON.
bool mayBeTlsServer(const Link& link, const httplib::Result& result, bool timedOut)
{
    // A link that has had a plain answer is not talking to a TLS server.
    if (link.server.tls || link.lastAnswer != Clock::time_point{})
        return false;
    if (!result)
        return !timedOut
               && (result.error() == httplib::Error::Read
                   || result.error() == httplib::Error::Write);
    return result->status == 400 && !result->body.starts_with("{");
}

} // namespace

Exchange runExchange(const LinkPtr& link, httplib::Request request, bool resendable)
{
    std::optional<Exchange> done;
    runServerExchange([&done, link, &request, resendable] {
        const std::lock_guard<std::mutex> lock(link->mutex);
        Attempt last = attempt(*link, request);
        Exchange e;
        bool ranBefore = false;
        if (resendable ? unsettled(last) : notTaken(last)) {
            ranBefore = mayHaveRun(last) || last.result;
            // A new connection: the broken one is closed, and a balancer deals the new one to
            // a server that answers.
            link->client->stop();
            last = attempt(*link, request);
            e.resent = true;
        }
        e.result = std::move(last.result);
        if (!e.result) {
            e.mayHaveRun = ranBefore || mayHaveRun(last);
            e.timedOut = e.result.error() == httplib::Error::Read
                         && last.took >= std::chrono::milliseconds(link->readMs) - 50ms;
        }
        e.tlsServer = mayBeTlsServer(*link, e.result, e.timedOut) && answersInTls(link->server);
        if (e.tlsServer)
            e.mayHaveRun = false; // the server could not read the request
        done.emplace(std::move(e));
    });
    return std::move(*done);
}

std::string newCallKey()
{
    // The system's entropy source (getrandom on Linux); one device per thread, kept.
    thread_local std::random_device device;
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    key.reserve(32);
    for (int word = 0; word < 4; ++word) {
        const std::uint32_t bits = device();
        for (int shift = 28; shift >= 0; shift -= 4)
            key += digits[(bits >> shift) & 0xF];
    }
    return key;
}

std::string tlsServerText(const ServerAddress& server)
{
    return "O servidor de aplicação " + where(server)
           + " respondeu em TLS: configure server/tls=true em erphost.ini.";
}

std::string noAnswerText(const Exchange& exchange, const ServerAddress& server,
                         bool operation)
{
    if (exchange.tlsServer)
        return tlsServerText(server);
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
    default: return "Servidor de aplicação indisponível " + where(server) + "." + mayHaveRun;
    }
}

} // namespace hostfw::Internal
