#pragma once

#include "platform/db/connection.h"

#include <memory>
#include <string>

namespace hostfw::db {

// A fixed set of connections to one URL, handed out one per user at a time; acquire blocks
// until one is free (or throws hostfw::Error after the timeout). A connection that failed is
// dropped and a new one opened for a later lease, so the pool serves again as soon as the
// database does.
class ConnectionPool {
public:
    ConnectionPool(std::string url, int size, bool readOnly = false);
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
    const std::string& url() const { return m_url; }
    Engine engine() const;
    // Closes the idle connections, so that the next leases open new ones: after a link was
    // lost, those opened at the same time to the same server are likely lost as well.
    void dropIdle();

private:
    struct Impl;
    std::string m_url;
    std::unique_ptr<Impl> d;
};

} // namespace hostfw::db
