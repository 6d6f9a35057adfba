/*
 * Calls methods of objects on the application server over HTTP with JSON bodies, and signs
 * operators in. A call connects first if needed, sends its arguments with the session's token, and
 * copies the returned values into the caller's by-reference variables. Requests go through
 * runExchange on a shared link, which connect creates and keeps only after a good health check.
 * Errors travel in two ways: connect and serverLogin throw, while call turns an Error from
 * connecting or from copying values back into a refused CallResult. CheckResultServ then lets
 * callers turn a refused result into an abort.
 */
#include "platform/net/net_connection.h"

#include "platform/core/errors.h"
#include "platform/core/host_ui.h"
#include "platform/core/session.h"
#include "platform/net/http_link.h"

#include <charconv>
#include <mutex>
#include <optional>

namespace hostfw {

namespace {

using nlohmann::json;

const char* const jsonType = "application/json";

using Internal::Exchange;
using Internal::LinkPtr;
using Internal::makeLink;
using Internal::noAnswerText;
using Internal::where;

// The body and its content type are set for POST alone; with another method a body passed in is
// dropped.
httplib::Request makeRequest(const std::string& method, const std::string& path,
                             httplib::Headers headers = {}, std::string body = {})
{
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = std::move(headers);
    if (method == "POST") {
        req.headers.emplace("Content-Type", jsonType);
        req.body = std::move(body);
    }
    return req;
}

const char* const expiredText = "Sua sessão no servidor de aplicação expirou ou não é válida. "
                                "Entre no sistema novamente.";

// The server's message of an error answer, or a plain one naming the status.
std::string answerText(const httplib::Response& res)
{
    // With exceptions turned off, a body that is not JSON parses to a discarded value. That is not
    // an object, so a proxy's HTML page, for example, ends in the plain text with the status.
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
        // Items are converted by the same rules, so arrays may nest and an unassigned item becomes
        // null in its place, keeping the positions of the others.
        for (const auto& item : v.items())
            a.push_back(variantToJson(item));
        return a;
    }
    }
    return nullptr;
}

// Raised by writeBack when the returned JSON type does not fit the caller's variable; call catches
// it and refuses the result with this text.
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
    // Only the address is kept, for writeBack to store through: the variable must outlive the
    // argument. The value sent is the one it holds now, not at the time of the call.
    a.m_target = &variable;
    return a;
}

CallArg CallArg::ref(Date& variable)
{
    // A date that is not valid is sent as null, and writeBack maps null to a default Date in the
    // other direction.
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

CallArg CallArg::ref(long long& variable)
{
    CallArg a{Variant(variable)};
    a.m_target = &variable;
    return a;
}

CallArg::CallArg(const Delta& delta) : m_raw(delta.toJson()), m_isRaw(true) {}

// The JSON goes out exactly as given: with m_isRaw set, toJson ignores the empty Variant that the
// argument is built from.
CallArg CallArg::raw(nlohmann::json value)
{
    CallArg a{Variant()};
    a.m_raw = std::move(value);
    a.m_isRaw = true;
    return a;
}

nlohmann::json CallArg::toJson() const { return m_isRaw ? m_raw : variantToJson(m_value); }

// The pointer type held in m_target selects which JSON types are accepted. A value that does not
// fit throws before the variable is changed.
void CallArg::writeBack(const nlohmann::json& echoed) const
{
    // Text takes null as empty and an integer as its decimal digits, so 42 is stored as "42"; a
    // fraction, boolean, array or object is refused.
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
        // Anything but a string skips the parser and fails the check below. Of a parsed date and
        // time only the date is kept.
        const auto parsed = echoed.is_string() ? DateTime::parseIso(echoed.get<std::string>())
                                               : std::nullopt;
        if (!parsed)
            badEcho(echoed, "uma data");
        **date = parsed->date;
    } else if (auto* wide = std::get_if<long long*>(&m_target)) {
        // Unlike the int case below, a number sent as text is refused here, and so is null.
        if (!echoed.is_number_integer())
            badEcho(echoed, "um número inteiro");
        **wide = echoed.get<long long>();
    } else if (auto* number = std::get_if<int*>(&m_target)) {
        if (echoed.is_number_integer()) {
            **number = echoed.get<int>();
            return;
        }
        int v = 0;
        const std::string s = echoed.is_string() ? echoed.get<std::string>() : std::string();
        // The whole text must be the number: "12" is taken, while "12a" stops before the end and "
        // 12" fails at once, as from_chars skips no blanks. A number too large for int sets ec.
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || ec != std::errc() || p != s.data() + s.size())
            badEcho(echoed, "um número inteiro");
        **number = v;
    }
}

// --- TNetConnection ------------------------------------------------------------------------

namespace {

} // namespace

struct TNetConnection::Impl {
    LinkPtr link;
};

TNetConnection::TNetConnection() : d(std::make_unique<Impl>()) {}

// Defined here because destroying the owned Impl needs its complete type.
TNetConnection::~TNetConnection() = default;

void TNetConnection::connect()
{
    // Drops any earlier link first, so a failed attempt leaves the object disconnected rather than
    // on the old server.
    disconnect();
    if (beforeConnect)
        beforeConnect(*this);
    // Read after beforeConnect has run, so that the hook can still choose the server, for instance
    // through setServer.
    const ServerAddress server = address();
    // The health check uses the connect timeout for its answer too: a live server answers
    // it at once.
    LinkPtr link =
        makeLink(server, connectTimeoutMs, std::min(connectTimeoutMs, readTimeoutMs));
    const Exchange health = Internal::runExchange(link, makeRequest("GET", "/health"));
    if (!health.result)
        throw Error("net", noAnswerText(health, server, false));
    // Reached when a TLS proxy answered the plain request with a 400: checked before the status,
    // so that the message names the wrong protocol and not just the number.
    if (health.tlsServer)
        throw Error("net", Internal::tlsServerText(server));
    if (health.result->status != 200)
        throw Error("net", "Servidor de aplicação " + where(server) + " não está pronto (HTTP "
                               + std::to_string(health.result->status) + ").");
    // Calls may take longer than the health check, so the full read timeout is set before the link
    // is put to use.
    link->setReadTimeout(readTimeoutMs);
    d->link = std::move(link);
    m_connected = true;
}

void TNetConnection::disconnect()
{
    // stop() may come while an exchange is under way: it ends that exchange's socket.
    if (d->link)
        d->link->client->stop();
    // Gives up this object's reference only: an exchange still running holds its own, and the
    // client lives until that one ends.
    d->link.reset();
    m_connected = false;
}

CallResult TNetConnection::call(const std::string& method, const std::vector<CallArg>& args)
{
    CallResult result;
    // Changes the shared result and returns a copy of it. An httpStatus already stored stays, so
    // the caller can tell a refusal that came with an answer from one without.
    auto refuse = [&](const std::string& text) {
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

    // args starts as an empty array so that a call without arguments sends [] and not null.
    json body{{"object", objectName}, {"method", method}, {"args", json::array()}};
    for (const auto& a : args)
        body["args"].push_back(a.toJson());
    httplib::Headers headers;
    // The token is read anew for each call, so a new sign-in takes effect without connecting
    // again.
    if (!session().token.empty())
        headers.emplace("Authorization", "Bearer " + session().token);
    // One key for this call and its resending: the server applies a change once per key and
    // answers a repeat from its record, so a call whose answer was lost is safe to send again.
    headers.emplace("Idempotency-Key", Internal::newCallKey());

    // A copy, because disconnect below releases the link while the messages still need the
    // address.
    const ServerAddress server = d->link->server;
    const Exchange exchange = Internal::runExchange(
        d->link, makeRequest("POST", "/call", headers, body.dump()), true);
    // An answer with any status counts as a result here; it is empty only when the exchange itself
    // failed.
    const auto& res = exchange.result;
    if (!res) {
        // Reads (the Get methods, docs/protocol.md) change nothing: no answer to one leaves
        // nothing to check on the server.
        const bool change = !method.starts_with("Get");
        const std::string text = noAnswerText(exchange, server, change);
        // The socket may hold half an answer: start afresh on the next call.
        disconnect();
        return refuse(text);
    }
    result.httpStatus = res->status;
    // Disconnecting makes the next call connect again, and so pick up a corrected TLS setting.
    if (exchange.tlsServer) {
        disconnect();
        return refuse(Internal::tlsServerText(server));
    }
    if (res->status == 401) {
        // A session ended by a new password or deactivation says why, in the server's words.
        const json answerBody = json::parse(res->body, nullptr, false);
        const bool ended = answerBody.is_object()
                           && answerBody.value("code", std::string()) == "session_ended";
        // The link is kept: the server did answer, and only the sign-in has to be renewed.
        return refuse(ended ? answerText(*res) : expiredText);
    }
    if (res->status != 200)
        return refuse(answerText(*res));

    const json answer = json::parse(res->body, nullptr, false);
    // Status 200 alone is not success: the body must be an object with a boolean "ok", and
    // anything else is taken as an invalid answer.
    if (!answer.is_object() || !answer.contains("ok") || !answer["ok"].is_boolean())
        return refuse("Resposta inválida do servidor de aplicação " + where(server) + ".");
    result.ok = answer["ok"].get<bool>();
    result.message = answer.value("message", std::string());
    result.data = answer.contains("data") ? answer["data"] : json(nullptr);
    // The method ran and refused: its message and data are passed on, and the by-reference
    // variables keep their values.
    if (!result.ok)
        return result;

    const auto echoed = answer.find("args");
    // Returned values are matched by position in the full argument list: with a plain argument
    // first and a reference second, the reference takes element 1. A missing list is an error only
    // when some argument is by reference.
    for (size_t i = 0; i < args.size(); ++i) {
        if (!args[i].byRef())
            continue;
        if (echoed == answer.end() || !echoed->is_array() || i >= echoed->size())
            return refuse("Resposta inválida do servidor de aplicação: faltam os argumentos "
                          "devolvidos.");
        try {
            args[i].writeBack((*echoed)[i]);
        } catch (const Error& e) {
            return refuse(e.message());
        }
    }
    return result;
}

// --- sign-in and result check --------------------------------------------------------------

std::string serverLogin(const std::string& host, int port, bool tls, const std::string& op,
                        const std::string& password)
{
    // The empty certificate file and server name mean the system's certificates and a check
    // against the host itself.
    return serverLogin(ServerAddress{host, port, tls, {}, {}}, op, password);
}

std::string serverLogin(const std::string& host, int port, bool tls, const std::string& op,
                        const std::string& password, const std::string& caCertFile)
{
    return serverLogin(ServerAddress{host, port, tls, caCertFile, {}}, op, password);
}

std::string serverLogin(const ServerAddress& server, const std::string& op,
                        const std::string& password)
{
    // The link serves this one request and is dropped on return, with 5 seconds to connect and 30
    // to answer. The request carries no idempotency key, so it is not marked resendable.
    const LinkPtr link = makeLink(server, 5000, 30000);
    const std::string body = json{{"operator", op}, {"password", password}}.dump();
    const Exchange exchange = Internal::runExchange(link, makeRequest("POST", "/login", {}, body));
    const auto& res = exchange.result;
    if (!res)
        throw Error("net", noAnswerText(exchange, server, false));
    if (exchange.tlsServer)
        throw Error("net", Internal::tlsServerText(server));
    if (res->status == 200) {
        const json answer = json::parse(res->body, nullptr, false);
        if (answer.is_object() && answer.contains("token") && answer["token"].is_string())
            return answer["token"].get<std::string>();
        throw Error("net", "Resposta inválida do servidor de aplicação " + where(server) + ".");
    }
    throw Error("net", answerText(*res));
}

ServerAddress TNetConnection::address() const
{
    // Filled by position: the order must match the fields of ServerAddress.
    return ServerAddress{host, port, tls, caCertFile, serverName};
}

void TNetConnection::setServer(const ServerAddress& server)
{
    host = server.host;
    port = server.port;
    tls = server.tls;
    caCertFile = server.caCertFile;
    serverName = server.serverName;
}

// Returns the data of a good result. A refused one ends in EAbort, after showing the message if
// asked to; with showMessage false the user sees nothing from here.
nlohmann::json CheckResultServ(const CallResult& result, bool showMessage, int index)
{
    if (!result.ok) {
        if (showMessage)
            hostUi().showError(result.message.empty()
                                   ? "O servidor de aplicação recusou a operação."
                                   : result.message);
        throw EAbort();
    }
    // A result has a single data part, so any index but 0 is a caller's mistake and throws Error,
    // not EAbort.
    if (index != 0)
        throw Error("net", "O resultado do servidor tem só a parte de dados 0, não "
                               + std::to_string(index));
    return result.data;
}

} // namespace hostfw
