/*
 * Turns one HTTP request into one response. A table of endpoints pairs verbs and paths with a
 * handler and a kind of work: workOf() reads it to say where a request runs, and route() reads it
 * again to run the handler and to turn database outages into 503. answerTrusted() is a shorter way
 * for short reads; when it returns nothing, the call still has to go through route(). The parsed
 * body is kept in the request, so these steps share one parse whichever of them asks first.
 */
#include "server/transport/endpoints.h"

#include "platform/core/date.h"
#include "platform/db/db_error.h"
#include "server/rules/call_keys.h"
#include "server/rules/dispatcher.h"
#include "server/rules/method_table.h"
#include "server/transport/authenticator.h"
#include "server/transport/db_unavailable.h"
#include "server/transport/feed_endpoint.h"
#include "server/transport/json_body.h"
#include "server/transport/readiness.h"
#include "server/transport/service_keys.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <string_view>

namespace cmpserver::Internal {

namespace {

using nlohmann::json;

void answer(Response& res, int status, const json& body)
{
    res.status = status;
    // Replace: invalid UTF-8 from the database or a request never breaks the answer.
    res.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string bearerToken(const Request& req)
{
    const std::string& h = req.authorization;
    static const std::string scheme = "bearer ";
    // A header of just the scheme and its space (7 characters) counts as no token. The test also
    // keeps h[i] in range in the loop below.
    if (h.size() <= scheme.size())
        return {};
    // The scheme matches in any letter case, so "BEARER abc" gives "abc". The cast keeps tolower()
    // defined for bytes above 127.
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(h[i])) != scheme[i])
            return {};
    return h.substr(scheme.size());
}

// Parses on first use and fills the cache through a const Request, without a lock: two threads
// must not work on the same request at once. The reference stays good only while req.parsed holds
// this body.
const ParsedBody& parsedBody(const Request& req)
{
    if (!req.parsed) {
        auto p = std::make_shared<ParsedBody>();
        p->value = parseBounded(req.body, p->error);
        req.parsed = std::move(p);
    }
    return *req.parsed;
}

// The body as a JSON object, or null with the 400 answer set.
const json* parseBody(const Request& req, Response& res)
{
    const ParsedBody& parsed = parsedBody(req);
    // The parser's own message is sent when it left one; otherwise the general text goes out. On
    // null the response is already complete, so a caller has only to return, and a non-null
    // pointer refers into the request's cache.
    if (parsed.value.is_discarded() || !parsed.value.is_object()) {
        answerError(res, 400,
                    parsed.error.empty()
                        ? "Requisição malformada: o corpo deve ser um objeto JSON."
                        : parsed.error);
        return nullptr;
    }
    return &parsed.value;
}

void handleHealth(const Services& services, const Request&, Response& res, RequestLog& log)
{
    const Readiness::State s = services.readiness.check();
    if (!s.ready) {
        log.outcome = "not-ready";
        // Once per change of state: a balancer asks several times a second.
        if (s.changed)
            log.problem = s.reason + (s.detail.empty() ? "" : " (" + s.detail + ")");
        // The client gets the reason alone; the detail goes no further than the log.
        answerError(res, 503, s.reason);
        return;
    }
    answer(res, 200, json{{"status", "ok"}, {"protocol", protocolVersion}, {"schema", s.schema}});
}

// Asks nothing of the database or of Readiness, so it answers 200 even while /health answers 503:
// the process is up, though not ready.
void handleLive(const Services&, const Request&, Response& res, RequestLog&)
{
    answer(res, 200, json{{"status", "ok"}});
}

void handleLogin(const Services& services, const Request& req, Response& res, RequestLog& log)
{
    Authenticator& auth = services.auth;
    const json* body = parseBody(req, res);
    if (!body)
        return;
    const auto op = body->find("operator");
    const auto pw = body->find("password");
    // Each end() test must come before its is_string(), because an end iterator must not be
    // dereferenced.
    if (op == body->end() || !op->is_string() || pw == body->end() || !pw->is_string()) {
        answerError(res, 400, "Requisição malformada: informe \"operator\" e \"password\".");
        return;
    }
    const auto r = auth.login(op->get<std::string>(), pw->get<std::string>(), req.peer);
    // An operator code that the login did not recognise is logged as "?", which keeps whatever was
    // typed in that field out of the log.
    log.operatorCode = r.knownOperator.empty() ? "?" : r.knownOperator;
    if (r.status == 200) {
        answer(res, 200,
               json{{"token", r.token}, {"expires", hostfw::utcSecondText(r.expires)},
                    {"protocol", protocolVersion}});
        return;
    }
    if (r.status == 429)
        res.headers.emplace_back("Retry-After", std::to_string(r.retryAfterSeconds));
    log.outcome = r.status == 401 ? "refused" : "";
    answerError(res, r.status, r.message);
}

// Checks the credential first, then the shape of the body, and leaves the operator's standing to
// the dispatcher, which judges it through the lambda passed to callText(). A malformed request
// never gets that far, so those paths ask standsAlone() instead.
void handleCall(const Services& services, const Request& req, Response& res, RequestLog& log)
{
    Authenticator& auth = services.auth;
    const std::string token = bearerToken(req);
    // A service key is told by its prefix and checked only as one: no text is tried both
    // ways. Its row and operator are read before the call, and the operator again in the
    // call's transaction.
    const bool serviceKey = isServiceKeyText(token);
    // The operator's row is read in the call's own transaction (one lease, one snapshot);
    // a call that never gets there reads it on its own.
    TokenSigner::Check check;
    if (serviceKey) {
        const Authenticator::KeyCheck key = auth.checkServiceKey(token, req.peer);
        using Status = Authenticator::KeyCheck::Status;
        if (key.status == Status::Throttled) {
            log.outcome = "throttled";
            res.headers.emplace_back("Retry-After", std::to_string(key.retryAfterSeconds));
            answerError(res, 429, Authenticator::tooManyTriesText(key.retryAfterSeconds));
            return;
        }
        // The key's result is recast as a token check so that the code below serves both kinds of
        // credential: Inactive becomes Ended and leads to sessionEnded(), and what is neither
        // Valid nor Inactive becomes Bad.
        check.operatorCode = key.operatorCode;
        log.serviceKey = key.keyId;
        check.status = key.status == Status::Valid ? TokenSigner::Status::Valid
                       : key.status == Status::Inactive ? TokenSigner::Status::Ended
                                                        : TokenSigner::Status::Bad;
        check.inactive = key.status == Status::Inactive;
    } else {
        check = auth.checkSignature(token);
    }
    // Starts from a fresh Response because parseBody() may already have written a 400, which the
    // 401 must replace. It captures check by reference, so the text follows the latest check made.
    const auto sessionEnded = [&] {
        res = Response();
        res.headers.emplace_back("WWW-Authenticate", "Bearer");
        log.operatorCode = check.operatorCode;
        log.outcome = "session-ended";
        if (serviceKey) {
            answerError(res, 401,
                        "O operador desta chave de serviço está desativado. Procure o "
                        "administrador.");
            return;
        }
        // The code "session_ended" sets this apart from the plain "unauthorized" of an expired or
        // invalid token, though both are 401.
        answerError(res, 401,
                    check.inactive
                        ? "Seu acesso ao sistema foi desativado e esta sessão foi encerrada. "
                          "Procure o administrador."
                        : "Sua senha ou seu acesso ao sistema foi alterado e esta sessão foi "
                          "encerrada. Entre no sistema novamente.",
                    "session_ended");
    };
    const auto standsAlone = [&] {
        // A key's operator was read with the key, just now.
        if (serviceKey)
            return true;
        // Overwrites check, so that sessionEnded() afterwards logs and words its answer from this
        // newer result.
        check = auth.check(token);
        return check.status == TokenSigner::Status::Valid;
    };
    // Has to come before the two tests below: they take whatever is not Valid, and would call the
    // key of an inactive operator invalid or revoked.
    if (check.status == TokenSigner::Status::Ended)
        return sessionEnded();
    if (serviceKey && check.status != TokenSigner::Status::Valid) {
        res.headers.emplace_back("WWW-Authenticate", "Bearer");
        log.outcome = "refused";
        answerError(res, 401, "Chave de serviço inválida ou revogada.");
        return;
    }
    if (check.status != TokenSigner::Status::Valid) {
        res.headers.emplace_back("WWW-Authenticate", "Bearer");
        const char* text =
            token.empty() ? "Acesso não autorizado: entre no sistema."
            : check.status == TokenSigner::Status::Expired
                ? "Sua sessão expirou. Entre no sistema novamente."
                : "Acesso não autorizado: sessão inválida. Entre no sistema novamente.";
        answerError(res, 401, text);
        return;
    }
    log.operatorCode = check.operatorCode;

    const json* body = parseBody(req, res);
    if (!body) {
        // An ended session outranks a malformed body: the 400 that parseBody() set stands only if
        // the operator still does.
        if (!standsAlone())
            sessionEnded();
        return;
    }
    const auto object = body->find("object");
    const auto method = body->find("method");
    const auto args = body->find("args");
    if (object == body->end() || !object->is_string() || method == body->end()
        || !method->is_string() || args == body->end() || !args->is_array()) {
        if (!standsAlone())
            return sessionEnded();
        answerError(res, 400, "Requisição malformada: informe \"object\" e \"method\" como "
                              "textos e \"args\" como lista.");
        return;
    }
    // Set before the dispatch, so that a call that throws is still logged with its method.
    log.method = method->get<std::string>();
    try {
        auto result = services.dispatcher.callText(
            check.operatorCode, object->get<std::string>(), method->get<std::string>(), *args,
            [&](const std::optional<OperatorStanding>& standing) {
                // A key outlives the operator's passwords: only IDATIVO ends it.
                if (serviceKey)
                    return standing && standing->active;
                return Authenticator::judgeStanding(standing, check);
            },
            req.idempotencyKey);
        // Tested before ok and body, which are used only for a call that was admitted.
        if (!result.admitted)
            return sessionEnded();
        // A call that was admitted but refused still goes out as 200 with its body; only the log
        // marks it here.
        if (!result.ok)
            log.outcome = "refused";
        if (result.replayed) {
            // Overwrites "refused", so a replayed refusal is logged as replayed.
            log.outcome = "replayed";
            res.headers.emplace_back("Idempotent-Replayed", "true");
        }
        const MethodDescriptor* const called = findMethod(log.method);
        // Marks a change only for a fresh, successful call of a method known to change data. A
        // replay sends the answer of an earlier run, so it does not count as a new change; the
        // test of called covers a name that findMethod() does not know.
        res.change = result.ok && !result.replayed && called && called->changes();
        res.status = 200;
        res.body = std::move(result.body);
    } catch (const BadRequest& e) {
        answerError(res, 400, e.message());
    } catch (const KeyReused& e) {
        log.outcome = "key-reused";
        answerError(res, 422, e.message());
    }
}

} // namespace

const char* errorCode(int status)
{
    switch (status) {
    case 400: return "bad_request";
    case 401: return "unauthorized";
    case 403: return "forbidden";
    case 404: return "not_found";
    case 413: return "payload_too_large";
    // handleCall() sends 422 for KeyReused. Another cause of 422 would have to pass its own code
    // to the four-argument answerError(), or clients would read it as a reused key.
    case 422: return idempotencyKeyReusedCode;
    case 429: return "too_many_requests";
    case 431: return "headers_too_large";
    case 500: return "internal";
    case 503: return "unavailable";
    default: return "http_error";
    }
}

void answerError(Response& res, int status, const std::string& message)
{
    answerError(res, status, message, errorCode(status));
}

void answerError(Response& res, int status, const std::string& message, const char* code)
{
    answer(res, status, json{{"ok", false}, {"message", message}, {"code", code}});
}

namespace {

// A short read's body is a few names and codes; a larger one is never parsed here.
constexpr std::size_t shortReadBodyBytes = 1024;

// A call of a method that runs where it arrives. A service key's call may record the key's
// use, a write: never on an event loop.
bool runsWhereItArrives(const Request& req)
{
    // The size is tested before anything is parsed: a body of 1024 bytes may go on, one of 1025
    // takes the endpoint's normal work.
    if (req.body.size() > shortReadBodyBytes || isServiceKeyText(bearerToken(req)))
        return false;
    const json& body = parsedBody(req).value;
    if (!body.is_object())
        return false;
    const auto method = body.find("method");
    if (method == body.end() || !method->is_string())
        return false;
    const MethodDescriptor* m = findMethod(method->get_ref<const std::string&>());
    // An unknown method gives null and so does not run here; the dispatcher gets to answer it.
    return m && m->runs == Runs::WhereItArrives;
}

void handleFeedRequest(const Services& services, const Request& req, Response& res,
                       RequestLog& log)
{
    // Without a pool or a feed the path answers exactly as an unknown one does.
    if (!services.pool || !services.feed) {
        answerError(res, 404, "Recurso não encontrado.");
        return;
    }
    res = handleFeed(*services.pool, services.auth, *services.feed, req, log);
}

// The endpoints: the requests each takes, where they run and what answers them. Anything
// else is 404, answered where it arrives.
struct Endpoint {
    std::array<std::string_view, 2> verbs; // an empty one takes no verb
    std::string_view path;
    bool pathPrefix = false; // the path and anything after it
    Work work = Work::Here;
    // Those of its requests that may run where they arrive, when the server lets short
    // reads run there; the others take `work`.
    bool (*mayRunHere)(const Request&) = nullptr;
    void (*handle)(const Services&, const Request&, Response&, RequestLog&) = nullptr;

    bool takes(const Request& req) const
    {
        // Endpoints with one verb leave verbs[1] empty, and an empty request method would match
        // it; hence the first test.
        if (req.method.empty() || (req.method != verbs[0] && req.method != verbs[1]))
            return false;
        return pathPrefix ? req.path.starts_with(path) : req.path == path;
    }
};

// Searched from the top, the first match winning. Without pathPrefix the whole path must be equal,
// so "/health" does not take "/health/live". A known path with another verb, such as GET /login,
// matches no entry and ends as 404.
const Endpoint endpoints[] = {
    {.verbs = {"GET"}, .path = "/health", .work = Work::Readiness, .handle = &handleHealth},
    {.verbs = {"GET"}, .path = "/health/live", .work = Work::Here, .handle = &handleLive},
    {.verbs = {"POST"}, .path = "/login", .work = Work::SignIn, .handle = &handleLogin},
    {.verbs = {"POST"},
     .path = "/call",
     .work = Work::Database,
     .mayRunHere = &runsWhereItArrives,
     .handle = &handleCall},
    // /feed/{branch}/{periodicity}.ics or .csv
    {.verbs = {"GET", "HEAD"},
     .path = "/feed/",
     .pathPrefix = true,
     .work = Work::Database,
     .handle = &handleFeedRequest},
};

const Endpoint* endpointOf(const Request& req)
{
    for (const Endpoint& e : endpoints)
        if (e.takes(req))
            return &e;
    return nullptr;
}

} // namespace

// Writes to the log only once there is an answer, so after nullopt the caller can pass the same
// request and log to route() without traces of this attempt.
std::optional<Response> answerTrusted(Authenticator& auth, Dispatcher& dispatcher,
                                      const Request& req, RequestLog& log)
{
    if (req.method != "POST" || req.path != "/call" || !runsWhereItArrives(req))
        return std::nullopt;
    const std::string token = bearerToken(req);
    if (isServiceKeyText(token))
        return std::nullopt;
    TokenSigner::Check check = auth.checkSignature(token);
    if (check.status != TokenSigner::Status::Valid)
        return std::nullopt;
    // runsWhereItArrives() has already found the body to be an object and "method" a string, so
    // method is used below without a test; object and args still need theirs.
    const json& body = parsedBody(req).value;
    const auto object = body.find("object");
    const auto method = body.find("method");
    const auto args = body.find("args");
    if (object == body.end() || !object->is_string() || args == body.end()
        || !args->is_array())
        return std::nullopt;
    auto result = dispatcher.trustedText(
        check.operatorCode, object->get_ref<const std::string&>(),
        method->get_ref<const std::string&>(), *args,
        [&](const std::optional<OperatorStanding>& standing) {
            return Authenticator::judgeStanding(standing, check);
        });
    // The dispatcher had no trusted answer to give, so the call takes the full way.
    if (!result)
        return std::nullopt;
    log.operatorCode = check.operatorCode;
    log.method = method->get<std::string>();
    Response res;
    res.status = 200;
    res.body = std::move(result->body);
    return res;
}

Work workOf(const Request& req, bool shortReadsHere)
{
    const Endpoint* e = endpointOf(req);
    if (!e)
        return Work::Here;
    // mayRunHere is asked last because it may parse the body; with shortReadsHere off, nothing is
    // parsed at this point.
    if (shortReadsHere && e->mayRunHere && e->mayRunHere(req))
        return Work::Here;
    return e->work;
}

Response route(const Services& services, const Request& req, RequestLog& log)
{
    Response res;
    try {
        if (const Endpoint* e = endpointOf(req))
            e->handle(services, req, res, log);
        else
            answerError(res, 404, "Recurso não encontrado.");
    } catch (const std::exception& e) {
        // The database, not the call, failed: the user is told which way, and may try later.
        const std::string text = unavailableText(e);
        // No text means that the failure is not a database outage, and the exception goes on to
        // route()'s caller.
        if (text.empty())
            throw;
        // The handler may have set headers or a body before it threw; none of that may mix with
        // the 503.
        res = Response();
        log.dbError = hostfw::db::errorKindName(hostfw::db::errorKind(e));
        log.outcome = std::string("db-") + log.dbError;
        // The exception's own message goes to the log, while the client gets only the Portuguese
        // text.
        log.problem = e.what();
        if (mendsByItself(e))
            res.headers.emplace_back("Retry-After", "1");
        answerError(res, 503, text);
    }
    return res;
}

} // namespace cmpserver::Internal
