#pragma once

#include "server/transport/request_log.h"

#include <string>
#include <utility>
#include <vector>

namespace cmpserver {
class Authenticator;
class Dispatcher;
}

namespace cmpserver::Internal {

// One request as the endpoints see it, whatever carried it.
struct Request {
    std::string method; // "GET", "POST"
    std::string path;   // the target without its query
    std::string authorization;
    std::string body;
    std::string peer; // the client's address
};

// One answer: always a JSON body.
struct Response {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // besides the content headers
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

// GET /health, POST /login, POST /call; anything else is 404. Fills `log` with what the
// request did. Throws only for faults of the server itself (the caller answers 500).
Response route(Authenticator& auth, Dispatcher& dispatcher, const Request& req,
               RequestLog& log);

// Whether the request goes to the database workers; /health and unknown paths are answered
// where they arrive.
bool needsWorker(const Request& req);

} // namespace cmpserver::Internal
