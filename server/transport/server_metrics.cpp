/*
 * Registers the metric families once, in the constructor, and feeds three of them from a finished
 * request's RequestLog; the fourth, the build gauge, carries fixed labels. request() first turns
 * path and method into a label from a bounded set, then uses that label for both the request count
 * and the duration. A database error is counted beside these, not instead of them.
 */
#include "server/transport/server_metrics.h"

#include "platform/core/version.h"
#include "platform/db/db_error.h"
#include "platform/db/schema.h"
#include "server/rules/method_table.h"


namespace cmpserver::Internal {

namespace {

// From a read of the answer cache (well under a millisecond) to a sign-in's password check
// and a long export.
const std::vector<double> durationBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                            0.1,    0.25,  0.5,    1,     2.5,  5,     10, 30};

// A kind missing from this list would get no series until its first error.
const hostfw::db::ErrorKind allKinds[] = {
    hostfw::db::ErrorKind::DuplicateKey, hostfw::db::ErrorKind::Busy,
    hostfw::db::ErrorKind::ConnectionLost, hostfw::db::ErrorKind::Constraint,
    hostfw::db::ErrorKind::ReadOnly, hostfw::db::ErrorKind::DiskFull,
    hostfw::db::ErrorKind::Missing, hostfw::db::ErrorKind::Moved, hostfw::db::ErrorKind::Other};

} // namespace

// The families are references into `registry`, so the registry must stay declared before them in
// the struct: members are built in declaration order.
ServerMetrics::ServerMetrics()
    : requests(registry.counter("cmpserver_requests_total",
                                "Requests answered, by method (of a /call, else the route) "
                                "and HTTP status.",
                                {"method", "status"})),
      duration(registry.histogram("cmpserver_request_duration_seconds",
                                  "Time from a request's first byte to its answer sent, by "
                                  "method.",
                                  {"method"}, durationBounds)),
      dbErrors(registry.counter("cmpserver_db_errors_total",
                                "Requests failed by the database, by kind of error.", {"kind"}))
{
    // Every kind from the start, so that a rate over them exists before the first error.
    for (const auto kind : allKinds)
        dbErrors.with({hostfw::db::errorKindName(kind)});
    // The lambda below captures copies of these texts, because it can run after the constructor's
    // locals are gone.
    const std::string version = hostfw::version();
    const std::string schema = std::to_string(hostfw::db::latestSchemaVersion());
    const std::string revision = hostfw::revision();
    const std::string commit = revision.empty() ? "unknown" : revision; // built outside git
    registry.computed("cmpserver_build_info", "The running build: version, commit and the "
                                              "database schema version it uses.",
                      "gauge", {"version", "commit", "schema"},
                      [version, commit, schema] {
                          // The value is a constant 1; the information is in the labels.
                          return MetricsRegistry::Samples{{{version, commit, schema}, 1}};
                      });
}

std::string ServerMetrics::methodLabel(const std::string& path, const std::string& method)
{
    // An unknown method name falls back to the path: a /call for "Foo", absent from the method
    // table, is counted as "/call".
    if (path == "/call")
        return findMethod(method) ? method : path;
    if (path == "/login" || path == "/health" || path == "/health/live")
        return path;
    // What follows the prefix is dropped, so /feed/a and /feed/b share one series.
    if (path.rfind("/feed/", 0) == 0)
        return "/feed";
    return "other";
}

void ServerMetrics::request(const std::string& path, const RequestLog& log, int status)
{
    const std::string label = methodLabel(path, log.method);
    requests.with({label, std::to_string(status)}).add();
    duration.with({label}).observe(log.seconds());
    // dbError is null unless the database failed the request.
    if (log.dbError)
        dbErrors.with({log.dbError}).add();
}

} // namespace cmpserver::Internal
