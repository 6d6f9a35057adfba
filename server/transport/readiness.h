#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace hostfw::db {
class ConnectionPool;
}

namespace cmpserver::Internal {

// Whether this instance can serve, as GET /health tells a load balancer: the database answers
// a query and its schema version is the one this program knows. The check runs on a
// connection of its own, never one of the call pool's, one check at a time; an answer is
// reused while it is fresh, so that a flood of checks costs one query per `fresh`.
// A check's query gives up after a second; its connection is checked like a pool's (a lost
// link is replaced and the check run once more, a moved SQLite file is found). Thread-safe; a check blocks its caller (run it off
// the I/O threads).
class Readiness {
public:
    struct State {
        bool ready = false;
        int schema = 0;
        std::string reason; // why not, in Portuguese, for the answer and the log
        std::string detail; // the database's own message, for the log only
        bool changed = false; // the first answer since the state changed (for one log line)
    };

    explicit Readiness(std::string dbUrl,
                       std::chrono::milliseconds fresh = std::chrono::milliseconds(100));
    ~Readiness();

    State check();

private:
    State probe();

    std::string m_url;
    std::chrono::milliseconds m_fresh;
    std::mutex m_mutex;
    std::unique_ptr<hostfw::db::ConnectionPool> m_pool; // of one connection
    State m_last;
    std::chrono::steady_clock::time_point m_checked{};
};

} // namespace cmpserver::Internal
