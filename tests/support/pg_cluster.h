#pragma once

#include <string>

namespace hostfw::test {

// A throwaway PostgreSQL cluster of one test's own, made by scripts/pg-test-cluster, for tests
// that restart the server: the run's shared cluster (HOSTFW_TEST_PG_URL) serves other tests
// at the same time. Stopped and removed by the destructor.
class OwnPgCluster {
public:
    OwnPgCluster();
    ~OwnPgCluster();
    OwnPgCluster(const OwnPgCluster&) = delete;
    OwnPgCluster& operator=(const OwnPgCluster&) = delete;

    // Empty when the cluster could not start; then unavailable() says why.
    const std::string& url() const { return m_url; }
    const std::string& unavailable() const { return m_unavailable; }
    // pg_ctl restart -m fast, as a security update does; returns once it accepts again.
    // Throws std::runtime_error when it fails.
    void restart();
    // Stops the server (pg_ctl stop -m fast), keeping its files until the destructor.
    void stop();

private:
    std::string m_dir;
    std::string m_url;
    std::string m_unavailable;
};

} // namespace hostfw::test
