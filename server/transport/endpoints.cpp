#include "server/transport/endpoints.h"

#include "server/rules/dispatcher.h"
#include "server/transport/authenticator.h"
#include "server/transport/request_log.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <ctime>

namespace cmpserver::Internal {

namespace {

using nlohmann::json;

const char* const jsonType = "application/json; charset=utf-8";

void answer(httplib::Response& res, int status, const json& body)
{
    res.status = status;
    // Replace: invalid UTF-8 from the database or a request never breaks the answer.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), jsonType);
}

std::string bearerToken(const httplib::Request& req)
{
    const std::string h = req.get_header_value("Authorization");
    static const std::string scheme = "bearer ";
    if (h.size() <= scheme.size())
        return {};
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(h[i])) != scheme[i])
            return {};
    return h.substr(scheme.size());
}

bool parseBody(const httplib::Request& req, httplib::Response& res, json& body)
{
    body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        answerError(res, 400, "Requisição malformada: o corpo deve ser um objeto JSON.");
        return false;
    }
    return true;
}

// "2026-12-18T18:00:00Z".
std::string isoUtc(std::chrono::system_clock::time_point t)
{
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

} // namespace

const char* errorCode(int status)
{
    switch (status) {
    case 400: return "bad_request";
    case 401: return "unauthorized";
    case 404: return "not_found";
    case 413: return "payload_too_large";
    case 429: return "too_many_requests";
    case 500: return "internal";
    case 503: return "unavailable";
    default: return "http_error";
    }
}

void answerError(httplib::Response& res, int status, const std::string& message)
{
    answer(res, status, json{{"ok", false}, {"message", message}, {"code", errorCode(status)}});
}

void answerTransportError(httplib::Response& res, std::size_t maxBodyBytes)
{
    switch (res.status) {
    case 413:
        answerError(res, 413, "Requisição grande demais: o limite é de "
                                  + std::to_string(maxBodyBytes) + " bytes.");
        break;
    case 404: answerError(res, 404, "Recurso não encontrado."); break;
    case 400: answerError(res, 400, "Requisição malformada."); break;
    default:
        answerError(res, res.status, "Requisição recusada (HTTP " + std::to_string(res.status)
                                         + ").");
    }
}

void handleHealth(const httplib::Request&, httplib::Response& res)
{
    answer(res, 200, json{{"status", "ok"}, {"protocol", protocolVersion}});
}

void handleLogin(Authenticator& auth, const httplib::Request& req, httplib::Response& res)
{
    json body;
    if (!parseBody(req, res, body))
        return;
    const auto op = body.find("operator");
    const auto pw = body.find("password");
    if (op == body.end() || !op->is_string() || pw == body.end() || !pw->is_string()) {
        answerError(res, 400, "Requisição malformada: informe \"operator\" e \"password\".");
        return;
    }
    RequestLog::current().operatorCode = op->get<std::string>();
    const auto r = auth.login(op->get<std::string>(), pw->get<std::string>(), req.remote_addr);
    if (r.status == 200) {
        answer(res, 200,
               json{{"token", r.token}, {"expires", isoUtc(r.expires)},
                    {"protocol", protocolVersion}});
        return;
    }
    if (r.status == 429)
        res.set_header("Retry-After", "1");
    RequestLog::current().outcome = r.status == 401 ? "refused" : "";
    answerError(res, r.status, r.message);
}

void handleCall(Authenticator& auth, Dispatcher& dispatcher, const httplib::Request& req,
                httplib::Response& res)
{
    RequestLog& log = RequestLog::current();
    const std::string token = bearerToken(req);
    const auto check = auth.check(token);
    if (check.status != TokenSigner::Status::Valid) {
        res.set_header("WWW-Authenticate", "Bearer");
        const char* text =
            token.empty() ? "Acesso não autorizado: entre no sistema."
            : check.status == TokenSigner::Status::Expired
                ? "Sua sessão expirou. Entre no sistema novamente."
                : "Acesso não autorizado: sessão inválida. Entre no sistema novamente.";
        answerError(res, 401, text);
        return;
    }
    log.operatorCode = check.operatorCode;

    json body;
    if (!parseBody(req, res, body))
        return;
    const auto object = body.find("object");
    const auto method = body.find("method");
    const auto args = body.find("args");
    if (object == body.end() || !object->is_string() || method == body.end()
        || !method->is_string() || args == body.end() || !args->is_array()) {
        answerError(res, 400, "Requisição malformada: informe \"object\" e \"method\" como "
                              "textos e \"args\" como lista.");
        return;
    }
    log.method = method->get<std::string>();
    try {
        auto result = dispatcher.callText(check.operatorCode, object->get<std::string>(),
                                          method->get<std::string>(), *args);
        if (!result.ok)
            log.outcome = "refused";
        // As set_content does, without copying the body.
        res.status = 200;
        res.body = std::move(result.body);
        res.headers.erase("Content-Type");
        res.set_header("Content-Type", jsonType);
    } catch (const BadRequest& e) {
        answerError(res, 400, e.message());
    }
}

} // namespace cmpserver::Internal
