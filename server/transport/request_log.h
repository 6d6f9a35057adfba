#pragma once

#include <chrono>
#include <string>

namespace cmpserver::Internal {

// What one request did, for its log line. Each request runs on one pool thread from reading
// to answering, so the record is kept per thread: begin() before routing, the handlers fill
// it, line() after the answer is written.
struct RequestLog {
    std::chrono::steady_clock::time_point start;
    std::string method;   // server method of a /call
    std::string operatorCode;
    std::string outcome;  // empty: derived from the status

    static RequestLog& current();
    static void begin();
    // "POST /call GetCaleComp operator=ADMIN status=200 ok 1.2 ms"
    std::string line(const std::string& httpMethod, const std::string& path, int status) const;
};

} // namespace cmpserver::Internal
