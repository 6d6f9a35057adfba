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

// Sets a JSON body {"ok": false, "message": ...} with the status.
void answerError(httplib::Response& res, int status, const std::string& message);
// The body for an error cpp-httplib raised itself (413, 404, ...) before any handler ran.
void answerTransportError(httplib::Response& res, std::size_t maxBodyBytes);

void handleHealth(const httplib::Request& req, httplib::Response& res);
void handleLogin(Authenticator& auth, const httplib::Request& req, httplib::Response& res);
void handleCall(Authenticator& auth, Dispatcher& dispatcher, const httplib::Request& req,
                httplib::Response& res);

} // namespace cmpserver::Internal
