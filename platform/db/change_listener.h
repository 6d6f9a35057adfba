#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace hostfw::db {

// A PostgreSQL session of its own that LISTENs on one channel and hands over the payloads
// of the notifications as they arrive. Used from one thread; every failure of the link is a
// DbError of kind ConnectionLost (the caller opens a new listener).
class ChangeListener {
public:
    // Opens the session (url as ConnectionPool takes it, PostgreSQL only) and LISTENs.
    ChangeListener(const std::string& url, const std::string& channel);
    ~ChangeListener();
    ChangeListener(const ChangeListener&) = delete;
    ChangeListener& operator=(const ChangeListener&) = delete;

    // The payloads that arrive within timeout (empty when none did, or when wakeFd, if
    // given, became readable first).
    std::vector<std::string> wait(std::chrono::milliseconds timeout, int wakeFd = -1);
    // Sends `payload` on the channel from this session and waits, up to timeout, until it
    // comes back: the link works both ways and the LISTEN still stands (a pooler between
    // that hands the session's statements to other server sessions would lose it). As
    // notices arrive in commit order, every change committed before the call has been
    // notified by then. The other payloads read on the way are returned.
    std::vector<std::string> ping(std::chrono::milliseconds timeout, const std::string& payload);
    // The server process of the session (pg_terminate_backend takes it).
    int backendPid() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace hostfw::db
