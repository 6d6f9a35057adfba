#pragma once

#include "server/transport/request_log.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cmpserver {
class Authenticator;
class Dispatcher;
}

namespace hostfw::db {
class ConnectionPool;
}

namespace cmpserver::Internal {
class Readiness;
struct FeedSettings;
}

namespace cmpserver::Internal {

struct ParsedBody;

// One request as the endpoints see it, whatever carried it.
struct Request {
    std::string method; // "GET", "POST"
    std::string path;   // the target without its query
    std::string query;  // after '?'; may hold secrets (feed keys): never logged
    std::string authorization;
    std::string body;
    std::string peer; // the client's address (behind a trusted balancer: the one it gives)
    // The Idempotency-Key header when given (several are joined with ", ", which no valid
    // key holds).
    std::optional<std::string> idempotencyKey;
    // The conditional headers of a GET or HEAD (the feeds answer them), empty when not given.
    std::string ifNoneMatch;
    std::string ifModifiedSince;
    // The body as JSON, parsed once for whoever needs it first (the router, the call).
    mutable std::shared_ptr<const ParsedBody> parsed;
};

// One answer: a JSON body unless a "Content-Type" header says otherwise.
struct Response {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // besides the content headers
    bool change = false;  // a change was carried out and committed for it (not a repeat)
    bool abandon = false; // close the connection without sending it (ServerOptions::afterChange)
};

inline constexpr const char* jsonContentType = "application/json; charset=utf-8";

// The version of the protocol that docs/protocol.md describes, given by /health and /login.
inline constexpr const char* protocolVersion = "1";

// The stable code of an error answer of that status ("bad_request", "unauthorized", ...).
const char* errorCode(int status);

// Sets a JSON body {"ok": false, "message": ..., "code": errorCode(status)} with the status.
void answerError(Response& res, int status, const std::string& message);
// The same with a code of its own (a 401 for an ended session: "session_ended").
void answerError(Response& res, int status, const std::string& message, const char* code);

// What the endpoints answer with. Without a pool and feed settings the feeds are not found.
struct Services {
    Authenticator& auth;
    Dispatcher& dispatcher;
    Readiness& readiness;
    hostfw::db::ConnectionPool* pool = nullptr;
    const FeedSettings* feed = nullptr;
};

// GET /health (readiness), GET /health/live, POST /login, POST /call, GET or HEAD /feed/...;
// anything else is 404. Fills `log` with what the request did. Throws only for faults of the
// server itself (the caller answers 500).
Response route(const Services& services, const Request& req, RequestLog& log);

// A short read's answer given where the request arrives without the database, when the
// dispatcher trusts one it checked before (Dispatcher::trustedText) and the token's
// signature holds; nullopt: the request takes its usual way.
std::optional<Response> answerTrusted(Authenticator& auth, Dispatcher& dispatcher,
                                      const Request& req, RequestLog& log);

// Where a request runs: on the sign-in threads (POST /login: a password check, which must
// never hold the workers the calls need), on the database workers (calls, feeds), on the
// one readiness thread (GET /health: it must never take a worker from the calls), or where
// it arrives. With `shortReadsHere`, a call of a method that runs where it arrives
// (Runs::WhereItArrives in the method table) runs there too: handing it to a worker and its
// answer back would cost more than the read. The endpoints' table decides both this and
// route's handler.
enum class Work { Here, SignIn, Database, Readiness };
Work workOf(const Request& req, bool shortReadsHere = false);

} // namespace cmpserver::Internal
