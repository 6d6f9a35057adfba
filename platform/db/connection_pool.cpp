/*
 * Lends out database connections up to a fixed count, opening one only when a caller finds none
 * idle. acquire takes an idle connection or reserves a place for a new one, and the Lease it
 * returns puts the connection back, or gives up its place, when destroyed. The mutex guards the
 * idle list and the live count, while connections are checked and opened outside it. A lease keeps
 * a plain pointer to its pool, so the pool must outlive it.
 */
#include "platform/db/connection_pool.h"

#include "platform/core/errors.h"
#include "platform/db/db_error.h"
#include "platform/db/url.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace hostfw::db {

struct ConnectionPool::Impl {
    bool readOnly = false;
    Setup setup;
    std::atomic<bool> opened{false}; // once: a file that is gone now has been moved
    int size = 0;
    // Raised before a connection is opened, so it also counts places reserved for connections
    // still being opened, and it never exceeds size.
    int live = 0; // idle and leased
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<std::unique_ptr<Connection>> idle;

    void forget()
    {
        {
            std::lock_guard lock(mutex);
            --live;
        }
        freed.notify_one();
    }
};

Engine ConnectionPool::engine() const
{
    return Internal::parseUrl(m_url).engine;
}

ConnectionPool::ConnectionPool(std::string url, int size, bool readOnly, Setup setup)
    : m_url(std::move(url)), d(std::make_unique<Impl>())
{
    if (size < 1)
        throw Error("db", "A connection pool needs at least one connection");
    d->readOnly = readOnly;
    d->setup = std::move(setup);
    d->size = size;
}

ConnectionPool::~ConnectionPool() = default;

ConnectionPool::Usage ConnectionPool::usage() const
{
    std::lock_guard lock(d->mutex);
    const int idle = static_cast<int>(d->idle.size());
    // With size 5, live 3 and one idle connection this gives {2, 1, 5}.
    return {d->live - idle, idle, d->size};
}

ConnectionPool::Lease ConnectionPool::acquire(int timeoutMs)
{
    // One fixed deadline for the whole wait: a waiter that wakes to find the connection already
    // taken does not start its timeout again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_ptr<Connection> c;
    {
        std::unique_lock lock(d->mutex);
        while (d->idle.empty() && d->live >= d->size) {
            // The state is tested again on timeout, since a connection freed at the last moment
            // can still be taken.
            if (d->freed.wait_until(lock, deadline) == std::cv_status::timeout
                && d->idle.empty() && d->live >= d->size)
                throw Error("db", "No database connection became free within "
                                      + std::to_string(timeoutMs) + " ms");
        }
        if (!d->idle.empty()) {
            c = std::move(d->idle.back());
            d->idle.pop_back();
        } else {
            // The place is reserved under the lock, so that two callers cannot both open the last
            // allowed connection.
            ++d->live;
        }
    }
    if (c && !c->alive()) {
        // The others were opened beside it to the same server or file: likely dead too. The
        // lease keeps its place for the new connection.
        c.reset();
        dropIdle();
    }
    if (!c) {
        try {
            c = Connection::openExisting(m_url, d->readOnly);
            if (d->setup)
                d->setup(*c);
        } catch (const DbError& e) {
            // The reserved place is given back before the error goes on, or each failed open would
            // shrink the pool for good.
            d->forget();
            if (e.kind() == ErrorKind::Missing && d->opened)
                throw DbError(ErrorKind::Moved,
                              "The database file " + Internal::parseUrl(m_url).sqlitePath
                                  + " was moved or deleted while in use");
            throw;
        } catch (...) {
            d->forget();
            throw;
        }
        d->opened = true;
    }
    return Lease(*this, std::move(c));
}

void ConnectionPool::dropIdle()
{
    std::vector<std::unique_ptr<Connection>> dropped;
    {
        std::lock_guard lock(d->mutex);
        dropped.swap(d->idle);
        d->live -= static_cast<int>(dropped.size());
    }
    d->freed.notify_all();
    // Closed outside the lock: closing a PostgreSQL link may wait on the network.
}

ConnectionPool::Lease::Lease(ConnectionPool& pool, std::unique_ptr<Connection> c)
    : m_pool(&pool), m_conn(std::move(c))
{
}

ConnectionPool::Lease::Lease(Lease&& other) noexcept
    : m_pool(other.m_pool), m_conn(std::move(other.m_conn))
{
    other.m_pool = nullptr;
}

ConnectionPool::Lease::~Lease()
{
    if (!m_pool || !m_conn)
        return;
    // A connection whose link broke is dropped; the next acquire opens a new one.
    if (!m_conn->recover()) {
        discard();
        m_pool->dropIdle();
        return;
    }
    {
        std::lock_guard lock(m_pool->d->mutex);
        m_pool->d->idle.push_back(std::move(m_conn));
    }
    m_pool->d->freed.notify_one();
}

void ConnectionPool::Lease::discard()
{
    // After a first call m_conn is null, so a second call, or the destructor, does not lower the
    // count again.
    if (!m_pool || !m_conn)
        return;
    m_conn.reset();
    m_pool->d->forget();
}

} // namespace hostfw::db
