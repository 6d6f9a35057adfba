#include "platform/net/net_connection.h"

#include "platform/core/errors.h"
#include "platform/core/host_ui.h"
#include "platform/core/session.h"
#include "platform/net/call_runner.h"

#include <httplib.h>

#include <charconv>
#include <mutex>
#include <optional>

namespace hostfw {

namespace {

using nlohmann::json;

const char* const jsonType = "application/json";

std::string where(const std::string& host, int port)
{
    return "(" + host + ":" + std::to_string(port) + ")";
}

std::unique_ptr<httplib::Client> makeClient(const std::string& host, int port, bool tls,
                                            const std::string& caCertFile, int connectMs,
                                            int readMs)
{
    const std::string base = (tls ? "https://" : "http://") + host + ":" + std::to_string(port);
    auto client = std::make_unique<httplib::Client>(base);
    if (tls) {
        client->enable_server_certificate_verification(true);
        if (!caCertFile.empty())
            client->set_ca_cert_path(caCertFile);
    }
    auto split = [](int ms) { return std::pair<time_t, time_t>(ms / 1000, (ms % 1000) * 1000); };
    const auto c = split(std::max(1, connectMs));
    const auto r = split(std::max(1, readMs));
    client->set_connection_timeout(c.first, c.second);
    client->set_read_timeout(r.first, r.second);
    client->set_write_timeout(r.first, r.second);
    client->set_keep_alive(true);
    // Headers and body go out in two writes: without this, Nagle and delayed ACKs add tens
    // of milliseconds to every call.
    client->set_tcp_nodelay(true);
    client->set_follow_location(false);
    return client;
}

// The text for a request that got no answer.
std::string noAnswerText(httplib::Error error, const std::string& host, int port)
{
    switch (error) {
    case httplib::Error::Read:
    case httplib::Error::Write:
        return "Servidor de aplicação não respondeu a tempo " + where(host, port) + ".";
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLLoadingCerts:
    case httplib::Error::SSLServerVerification:
        return "Não foi possível estabelecer conexão segura com o servidor de aplicação "
               + where(host, port) + ".";
    default: return "Servidor de aplicação indisponível " + where(host, port) + ".";
    }
}

const char* const expiredText = "Sua sessão no servidor de aplicação expirou ou não é válida. "
                                "Entre no sistema novamente.";

// The server's message of an error answer, or a plain one naming the status.
std::string answerText(const httplib::Response& res)
{
    const json body = json::parse(res.body, nullptr, false);
    if (body.is_object() && body.contains("message") && body["message"].is_string()
        && !body["message"].get<std::string>().empty())
        return body["message"].get<std::string>();
    return "Resposta inesperada do servidor de aplicação (HTTP " + std::to_string(res.status)
           + ").";
}

json variantToJson(const Variant& v)
{
    switch (v.type()) {
    case Variant::Type::Unassigned:
    case Variant::Type::Null: return nullptr;
    case Variant::Type::Text: return v.toText();
    case Variant::Type::Integer: return v.toInteger();
    case Variant::Type::Float: return v.toFloat();
    case Variant::Type::Boolean: return v.toBool();
    case Variant::Type::DateTime: return v.toDateTime().iso(true);
    case Variant::Type::Array: {
        json a = json::array();
        for (const auto& item : v.items())
            a.push_back(variantToJson(item));
        return a;
    }
    }
    return nullptr;
}

[[noreturn]] void badEcho(const json& echoed, const char* kind)
{
    throw Error("net", "Valor devolvido pelo servidor de aplicação não é " + std::string(kind)
                           + ": " + echoed.dump());
}

} // namespace

// --- CallArg -------------------------------------------------------------------------------

CallArg CallArg::ref(std::string& variable)
{
    CallArg a(variable);
    a.m_target = &variable;
    return a;
}

CallArg CallArg::ref(Date& variable)
{
    CallArg a{variable.valid() ? Variant(variable) : Variant::null()};
    a.m_target = &variable;
    return a;
}

CallArg CallArg::ref(int& variable)
{
    CallArg a{Variant(variable)};
    a.m_target = &variable;
    return a;
}

CallArg::CallArg(const Delta& delta) : m_raw(delta.toJson()), m_isRaw(true) {}

CallArg CallArg::raw(nlohmann::json value)
{
    CallArg a{Variant()};
    a.m_raw = std::move(value);
    a.m_isRaw = true;
    return a;
}

nlohmann::json CallArg::toJson() const { return m_isRaw ? m_raw : variantToJson(m_value); }

void CallArg::writeBack(const nlohmann::json& echoed) const
{
    if (auto* text = std::get_if<std::string*>(&m_target)) {
        if (echoed.is_null())
            (*text)->clear();
        else if (echoed.is_string())
            **text = echoed.get<std::string>();
        else if (echoed.is_number_integer())
            **text = std::to_string(echoed.get<long long>());
        else
            badEcho(echoed, "um texto");
    } else if (auto* date = std::get_if<Date*>(&m_target)) {
        if (echoed.is_null()) {
            **date = Date();
            return;
        }
        const auto parsed = echoed.is_string() ? DateTime::parseIso(echoed.get<std::string>())
                                               : std::nullopt;
        if (!parsed)
            badEcho(echoed, "uma data");
        **date = parsed->date;
    } else if (auto* number = std::get_if<int*>(&m_target)) {
        if (echoed.is_number_integer()) {
            **number = echoed.get<int>();
            return;
        }
        int v = 0;
        const std::string s = echoed.is_string() ? echoed.get<std::string>() : std::string();
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || ec != std::errc() || p != s.data() + s.size())
            badEcho(echoed, "um número inteiro");
        **number = v;
    }
}

// --- TNetConnection ------------------------------------------------------------------------

namespace {

// The HTTP client with the lock that keeps it to one exchange at a time. The exchange runs
// wherever the call runner puts it (a worker thread in the program), and holds its own
// reference: a call made meanwhile from the interface thread (a timer during the wait) waits
// for the lock, and a disconnect cannot destroy the client under the exchange.
struct Link {
    std::unique_ptr<httplib::Client> client;
    std::mutex mutex;
};

using LinkPtr = std::shared_ptr<Link>;

LinkPtr makeLink(std::unique_ptr<httplib::Client> client)
{
    auto link = std::make_shared<Link>();
    link->client = std::move(client);
    return link;
}

// Runs one request of the link through the call runner.
httplib::Result runRequest(const LinkPtr& link,
                         const std::function<httplib::Result(httplib::Client&)>& request)
{
    std::optional<httplib::Result> res;
    runServerExchange([&res, link, &request] {
        const std::lock_guard<std::mutex> lock(link->mutex);
        res.emplace(request(*link->client));
    });
    return std::move(*res);
}

} // namespace

struct TNetConnection::Impl {
    LinkPtr link;
    std::string host;
    int port = 0;
};

TNetConnection::TNetConnection() : d(std::make_unique<Impl>()) {}

TNetConnection::~TNetConnection() = default;

void TNetConnection::connect()
{
    disconnect();
    if (beforeConnect)
        beforeConnect(*this);
    d->host = host;
    d->port = port;
    // The health check uses the connect timeout for its answer too: a live server answers
    // it at once.
    LinkPtr link = makeLink(makeClient(host, port, tls, caCertFile, connectTimeoutMs,
                                       std::min(connectTimeoutMs, readTimeoutMs)));
    const int readMs = readTimeoutMs;
    auto res = runRequest(link, [readMs](httplib::Client& client) {
        auto health = client.Get("/health");
        if (health && health->status == 200)
            client.set_read_timeout(readMs / 1000, (readMs % 1000) * 1000);
        return health;
    });
    if (!res)
        throw Error("net", noAnswerText(res.error(), host, port));
    if (res->status != 200)
        throw Error("net", "Servidor de aplicação " + where(host, port)
                               + " não está pronto (HTTP " + std::to_string(res->status)
                               + ").");
    d->link = std::move(link);
    m_connected = true;
}

void TNetConnection::disconnect()
{
    // stop() may come while an exchange is under way: it ends that exchange's socket.
    if (d->link)
        d->link->client->stop();
    d->link.reset();
    m_connected = false;
}

CallResult TNetConnection::call(const std::string& method, const std::vector<CallArg>& args)
{
    CallResult result;
    auto refuse = [&](const std::string& text) {
        if (throwException)
            throw Error("net", text);
        result.ok = false;
        result.message = text;
        result.data = nullptr;
        return result;
    };
    // A connection closed (or never opened) connects again, as the host's component does.
    if (!m_connected) {
        try {
            connect();
        } catch (const Error& e) {
            return refuse(e.message());
        }
    }

    json body{{"object", objectName}, {"method", method}, {"args", json::array()}};
    for (const auto& a : args)
        body["args"].push_back(a.toJson());
    httplib::Headers headers;
    if (!session().token.empty())
        headers.emplace("Authorization", "Bearer " + session().token);

    const std::string payload = body.dump();
    auto res = runRequest(d->link, [&](httplib::Client& client) {
        return client.Post("/call", headers, payload, jsonType);
    });
    if (!res) {
        const std::string text = noAnswerText(res.error(), d->host, d->port);
        // The socket may hold half an answer: start afresh on the next call.
        disconnect();
        return refuse(text);
    }
    result.httpStatus = res->status;
    if (res->status == 401)
        return refuse(expiredText);
    if (res->status != 200)
        return refuse(answerText(*res));

    const json answer = json::parse(res->body, nullptr, false);
    if (!answer.is_object() || !answer.contains("ok") || !answer["ok"].is_boolean())
        return refuse("Resposta inválida do servidor de aplicação " + where(d->host, d->port)
                      + ".");
    result.ok = answer["ok"].get<bool>();
    result.message = answer.value("message", std::string());
    result.data = answer.contains("data") ? answer["data"] : json(nullptr);
    if (!result.ok)
        return result;

    const auto echoed = answer.find("args");
    for (size_t i = 0; i < args.size(); ++i) {
        if (!args[i].byRef())
            continue;
        if (echoed == answer.end() || !echoed->is_array() || i >= echoed->size())
            return refuse("Resposta inválida do servidor de aplicação: faltam os argumentos "
                          "devolvidos.");
        args[i].writeBack((*echoed)[i]);
    }
    return result;
}

// --- sign-in and result check --------------------------------------------------------------

std::string serverLogin(const std::string& host, int port, bool tls, const std::string& op,
                        const std::string& password)
{
    return serverLogin(host, port, tls, op, password, std::string());
}

std::string serverLogin(const std::string& host, int port, bool tls, const std::string& op,
                        const std::string& password, const std::string& caCertFile)
{
    const LinkPtr link = makeLink(makeClient(host, port, tls, caCertFile, 5000, 30000));
    const std::string body = json{{"operator", op}, {"password", password}}.dump();
    auto res = runRequest(link, [&body](httplib::Client& client) {
        return client.Post("/login", body, jsonType);
    });
    if (!res)
        throw Error("net", noAnswerText(res.error(), host, port));
    if (res->status == 200) {
        const json answer = json::parse(res->body, nullptr, false);
        if (answer.is_object() && answer.contains("token") && answer["token"].is_string())
            return answer["token"].get<std::string>();
        throw Error("net", "Resposta inválida do servidor de aplicação " + where(host, port)
                               + ".");
    }
    throw Error("net", answerText(*res));
}

nlohmann::json CheckResultServ(const CallResult& result, bool showMessage, int index)
{
    if (!result.ok) {
        if (showMessage)
            hostUi().showError(result.message.empty()
                                   ? "O servidor de aplicação recusou a operação."
                                   : result.message);
        throw EAbort();
    }
    if (index != 0)
        throw Error("net", "O resultado do servidor tem só a parte de dados 0, não "
                               + std::to_string(index));
    return result.data;
}

} // namespace hostfw
