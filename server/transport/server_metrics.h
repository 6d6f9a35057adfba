#pragma once

#include "server/transport/metrics.h"
#include "server/transport/request_log.h"

#include <string>

namespace cmpserver::Internal {

// The metrics every server keeps of its requests, and its build. What is read from the
// server's parts when scraped (queues, pools, cache) the server adds to the registry.
struct ServerMetrics {
    ServerMetrics();

    // Counts one answered request, its duration and the database error that failed it.
    void request(const std::string& path, const RequestLog& log, int status);
    // The method label: a /call's method when the object has it ("/call" otherwise), else
    // the route ("/login", "/health", "/health/live", "/feed"), "other" for the rest, so
    // that no peer can make new series.
    static std::string methodLabel(const std::string& path, const std::string& method);

    MetricsRegistry registry;
    CounterFamily& requests;   // method, status
    HistogramFamily& duration; // method
    CounterFamily& dbErrors;   // kind
};

} // namespace cmpserver::Internal
