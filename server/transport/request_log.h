#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace cmpserver::Internal {

// What one request did, for its log line: the transport starts it when the request begins
// to arrive, the endpoints fill it, line() is written once the answer has gone out.
struct RequestLog {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::string method;   // server method of a /call
    std::string operatorCode;
    long long serviceKey = 0; // the number of the service key the call came with, if one
    std::string outcome;  // empty: derived from the status
    std::string requestId;
    std::string client;   // the client's address
    // What failed in the database when the answer is 503 for it (the engine's message, which
    // names the SQLite file), for a warning line of its own.
    std::string problem;
    // The kind of database error (errorKindName) that failed the request, for the metrics.
    const char* dbError = nullptr;
    // When the answer went out (unset: the duration runs until the line is made).
    std::optional<std::chrono::steady_clock::time_point> end;

    // "id=1a2b3c4d-000007 client=10.0.0.5 POST /call GetCaleComp operator=ADMIN status=200 ok
    // 1.2 ms"
    std::string line(const std::string& httpMethod, const std::string& path, int status) const;
    // The same fields as members of a JSON object, without its braces: "id", "client",
    // "http_method", "path", "method" (a /call's, when known), "operator", "key" (when one),
    // "status", "outcome" and "duration_ms", the texts as line() writes them.
    std::string jsonFields(const std::string& httpMethod, const std::string& path,
                           int status) const;
    double seconds() const;
};

// A JSON string literal of the text, quotes included; bytes that are not UTF-8 become '?'.
std::string jsonString(const std::string& text);
// {"time":…,"level":…, fields}: one log line in JSON; `fields` as jsonFields() gives them.
std::string jsonLogLine(const std::string& time, const std::string& level,
                        const std::string& fields);
// A message line's fields: "message".
std::string jsonMessage(const std::string& text);

// An error's text made fit for the log: one printable line of bounded length, with the
// password of any URL, a bearer token and the query of any URL or path masked (a feed URL
// carries its key there).
std::string logSafe(const std::string& text);

} // namespace cmpserver::Internal
