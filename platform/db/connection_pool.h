#pragma once

#include "platform/db/connection.h"

#include <memory>
#include <string>

namespace hostfw::db {

// A fixed set of connections to one URL, handed out one per user at a time; acquire blocks
// until one is free (or throws hostfw::Error after the timeout). A connection that failed is
// reopened on its next use.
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

private:
    struct Impl;
    std::string m_url;
    std::unique_ptr<Impl> d;
};

} // namespace hostfw::db
