#include "platform/db/change_listener.h"

#include "platform/db/db_error.h"
#include "platform/db/url.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>

namespace hostfw::db {

namespace {

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace

struct ChangeListener::Impl {
    PGconn* conn = nullptr;
    std::string channel;

    // Here, not in the listener's destructor: a constructor that throws runs only this one.
    ~Impl()
    {
        if (conn)
            PQfinish(conn);
    }

    [[noreturn]] void lost(const std::string& what)
    {
        const std::string reason = conn ? trimmed(PQerrorMessage(conn)) : std::string();
        throw DbError(ErrorKind::ConnectionLost,
                      what + (reason.empty() ? std::string() : ": " + reason));
    }

    void drain(std::vector<std::string>& out)
    {
        while (PGnotify* n = PQnotifies(conn)) {
            out.emplace_back(n->extra ? n->extra : "");
            PQfreemem(n);
        }
    }

    // Reads what the socket holds; false when the link is gone.
    bool consume()
    {
        return PQconsumeInput(conn) != 0 && PQstatus(conn) == CONNECTION_OK;
    }

    // Waits for the socket (and wakeFd) until the deadline: true when the socket is readable.
    bool readable(std::chrono::steady_clock::time_point deadline, int wakeFd, bool& woken)
    {
        woken = false;
        pollfd fds[2] = {{PQsocket(conn), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int ms = left.count() < 0 ? 0 : static_cast<int>(left.count());
            const int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, ms);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                lost("poll");
            if (n > 0 && wakeFd >= 0 && (fds[1].revents & POLLIN))
                woken = true;
            return n > 0 && fds[0].revents != 0;
        }
    }
};

ChangeListener::ChangeListener(const std::string& url, const std::string& channel)
    : d(std::make_unique<Impl>())
{
    const Internal::ParsedUrl parsed = Internal::parseUrl(url);
    if (parsed.engine != Engine::PostgreSQL)
        throw DbError(ErrorKind::Other, "Notifications need a PostgreSQL database");
    // Named, so that an administrator tells it among the sessions; the URL's name wins.
    const char* const keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* const values[] = {"10", "cmpserver-avisos", parsed.connectString.c_str(),
                                  nullptr};
    d->conn = PQconnectdbParams(keys, values, 1);
    if (!d->conn || PQstatus(d->conn) != CONNECTION_OK)
        d->lost("Could not open the listening session");
    // As on the pool's sessions: libpq would print the server's notices, and the FATAL of a
    // restart, on the program's stderr beside its log lines; a lost session is told by lost().
    PQsetNoticeProcessor(d->conn, [](void*, const char*) {}, nullptr);
    d->channel = channel;
    // The channel is an identifier of ours, never a request's text.
    char* quoted = PQescapeIdentifier(d->conn, channel.c_str(), channel.size());
    if (!quoted)
        d->lost("LISTEN");
    const std::string sql = std::string("LISTEN ") + quoted;
    PQfreemem(quoted);
    PGresult* r = PQexec(d->conn, sql.c_str());
    const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok)
        d->lost("LISTEN");
    if (PQsetnonblocking(d->conn, 1) != 0)
        d->lost("non-blocking mode");
}

ChangeListener::~ChangeListener() = default;

std::vector<std::string> ChangeListener::wait(std::chrono::milliseconds timeout, int wakeFd)
{
    std::vector<std::string> out;
    if (!d->consume())
        d->lost("The listening session ended");
    d->drain(out);
    if (!out.empty())
        return out;
    bool woken = false;
    if (d->readable(std::chrono::steady_clock::now() + timeout, wakeFd, woken)) {
        if (!d->consume())
            d->lost("The listening session ended");
        d->drain(out);
    }
    return out;
}

std::vector<std::string> ChangeListener::ping(std::chrono::milliseconds timeout,
                                              const std::string& payload)
{
    std::vector<std::string> out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const char* values[] = {d->channel.c_str(), payload.c_str()};
    if (!PQsendQueryParams(d->conn, "SELECT pg_notify($1, $2)", 2, nullptr, values, nullptr,
                           nullptr, 0))
        d->lost("ping");
    for (;;) {
        const int flushed = PQflush(d->conn);
        if (flushed < 0)
            d->lost("ping");
        if (flushed == 0)
            break;
        bool woken = false;
        if (!d->readable(deadline, -1, woken) && std::chrono::steady_clock::now() >= deadline)
            d->lost("ping unanswered");
        if (!d->consume())
            d->lost("ping");
    }
    bool answered = false;
    bool done = false; // all the statement's results read
    bool back = false; // the payload came back
    const auto take = [&] {
        while (PGnotify* n = PQnotifies(d->conn)) {
            const std::string p = n->extra ? n->extra : "";
            PQfreemem(n);
            if (p == payload)
                back = true;
            else
                out.push_back(p);
        }
    };
    for (;;) {
        if (!d->consume())
            d->lost("The listening session ended");
        while (!done && !PQisBusy(d->conn)) {
            PGresult* r = PQgetResult(d->conn);
            if (!r) {
                done = true;
                break;
            }
            answered = answered || PQresultStatus(r) == PGRES_TUPLES_OK;
            PQclear(r);
        }
        if (done && !answered)
            d->lost("ping");
        take();
        if (done && back)
            return out;
        bool woken = false;
        if (!d->readable(deadline, -1, woken))
            d->lost("ping unanswered");
    }
}

int ChangeListener::backendPid() const
{
    return PQbackendPID(d->conn);
}

} // namespace hostfw::db
