#pragma once

#include <cstddef>
#include <string>

namespace httplib {
struct Request;
struct Response;
}

namespace cmpserver {
class Authenticator;
class Dispatcher;
}

namespace cmpserver::Internal {

// The version of the protocol that docs/protocol.md describes, given by /health and /login.
inline constexpr const char* protocolVersion = "1";

// The stable code of an error answer of that status ("bad_request", "unauthorized", ...).
const char* errorCode(int status);

// Sets a JSON body {"ok": false, "message": ..., "code": errorCode(status)} with the status.
void answerError(httplib::Response& res, int status, const std::string& message);
// The body for an error cpp-httplib raised itself (413, 404, ...) before any handler ran.
void answerTransportError(httplib::Response& res, std::size_t maxBodyBytes);

void handleHealth(const httplib::Request& req, httplib::Response& res);
void handleLogin(Authenticator& auth, const httplib::Request& req, httplib::Response& res);
void handleCall(Authenticator& auth, Dispatcher& dispatcher, const httplib::Request& req,
                httplib::Response& res);

} // namespace cmpserver::Internal
