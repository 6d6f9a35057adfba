#pragma once

#include "platform/db/connection.h"
#include "platform/db/db_error.h"

#include <functional>
#include <memory>
#include <string>

namespace hostfw::db {

// A fixed set of connections to one URL, handed out one per user at a time; acquire blocks
// until one is free (or throws hostfw::Error after the timeout). A connection that failed is
// dropped and a new one opened for a later lease, so the pool serves again as soon as the
// database does. An idle connection is checked when it is leased (Connection::alive): one
// found dead (the server restarted, the SQLite file was moved) is dropped with the other
// idle ones and the lease gets a new one, so its user never sees it. The pool never creates
// a SQLite file: once it has opened one, a file that is gone is a DbError of kind Moved.
class ConnectionPool {
public:
    // Runs on each connection the pool opens, before its first lease (session settings).
    using Setup = std::function<void(Connection&)>;
    ConnectionPool(std::string url, int size, bool readOnly = false, Setup setup = {});
    ~ConnectionPool();

    class Lease {
    public:
        Lease(ConnectionPool& pool, std::unique_ptr<Connection> c);
        ~Lease();
        Lease(Lease&&) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection& operator*() const { return *m_conn; }
        Connection* operator->() const { return m_conn.get(); }
        // Drops the connection instead of returning it (after an error that may have broken it).
        void discard();

    private:
        ConnectionPool* m_pool;
        std::unique_ptr<Connection> m_conn;
    };

    Lease acquire(int timeoutMs = 10000);
    // Runs a read, work(Connection&), on a lease. A read is safe to run twice: when the link
    // is lost during it (it died after the lease's check), the connection and the idle ones
    // are dropped and the read runs once more on a new connection.
    template <class Work>
    auto read(Work&& work);
    const std::string& url() const { return m_url; }
    Engine engine() const;
    // Closes the idle connections, so that the next leases open new ones: after a link was
    // lost, those opened at the same time to the same server are likely lost as well.
    void dropIdle();

    // The connections leased out and open idle now, and the most there may be.
    struct Usage {
        int inUse = 0;
        int idle = 0;
        int size = 0;
    };
    Usage usage() const;

private:
    struct Impl;
    std::string m_url;
    std::unique_ptr<Impl> d;
};

template <class Work>
auto ConnectionPool::read(Work&& work)
{
    for (int attempt = 1;; ++attempt) {
        auto lease = acquire();
        try {
            return work(*lease);
        } catch (const DbError& e) {
            if (e.kind() != ErrorKind::ConnectionLost || attempt > 1)
                throw;
            lease.discard();
            dropIdle();
        }
    }
}

} // namespace hostfw::db
