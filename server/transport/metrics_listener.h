#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace cmpserver::Internal {

// "HOST:PORT" (an IPv6 host in brackets) split in two; nullopt when it is not of that form
// or the port is not 0 to 65535.
std::optional<std::pair<std::string, int>> splitHostPort(const std::string& text);

// The metrics' own small HTTP listener, apart from the API's port: GET (or HEAD) /metrics
// answers what `body` gives, anything else 404 or 405. One thread; a few connections at once,
// each under a deadline; plain HTTP.
class MetricsListener {
public:
    explicit MetricsListener(std::function<std::string()> body);
    ~MetricsListener();
    MetricsListener(const MetricsListener&) = delete;
    MetricsListener& operator=(const MetricsListener&) = delete;

    // Throws hostfw::Error (category "server") when it cannot listen there.
    void start(const std::string& host, int port);
    int port() const { return m_port; }
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    int m_port = 0;
};

} // namespace cmpserver::Internal
