/*
 * Runs a private PostgreSQL server by calling a shell script through popen and judging each call
 * by its exit status. The constructor makes the folder, passes it to the script and keeps the URL
 * the script prints. That folder path then identifies the cluster in the later restart, halt and
 * stop commands. A failed start is kept as text for the caller to read, while a failed restart or
 * halt throws.
 */
#include "tests/support/pg_cluster.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace hostfw::test {

namespace {

const std::string script = std::string(HOSTFW_SOURCE_DIR) + "/scripts/pg-test-cluster";

// The command's standard output and exit status.
int run(const std::string& command, std::string& out)
{
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return -1;
    std::array<char, 512> buf{};
    while (std::fgets(buf.data(), buf.size(), p))
        out += buf.data();
    const int status = ::pclose(p);
    // The script's line ending must go, or it would end up inside the stored URL.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return status;
}

} // namespace

OwnPgCluster::OwnPgCluster()
{
    // Straight under /tmp: the server runs as another user when the tests run as root, and
    // must reach the folder.
    char dir[] = "/tmp/cmp-own-pg.XXXXXX";
    if (!::mkdtemp(dir)) {
        m_unavailable = "no temporary folder for a PostgreSQL cluster";
        return;
    }
    m_dir = dir;
    std::string out;
    const int status = run("'" + script + "' start '" + m_dir + "' 2>/dev/null", out);
    // rfind from position 0 tests only the prefix, so a zero exit status with other output still
    // counts as a failed start.
    if (status != 0 || out.rfind("postgresql://", 0) != 0) {
        m_unavailable = "PostgreSQL could not start here (scripts/pg-test-cluster start failed)";
        return;
    }
    m_url = out;
}

OwnPgCluster::~OwnPgCluster()
{
    // Empty only when mkdtemp failed; after a failed start the script's stop still runs on the
    // folder.
    if (m_dir.empty())
        return;
    std::string out;
    run("'" + script + "' stop '" + m_dir + "' >/dev/null 2>&1", out);
}

void OwnPgCluster::restart()
{
    std::string out;
    if (run("'" + script + "' restart '" + m_dir + "' 2>&1", out) != 0)
        throw std::runtime_error("pg_ctl restart failed: " + out);
}

} // namespace hostfw::test

namespace hostfw::test {

void OwnPgCluster::stop()
{
    std::string out;
    if (run("'" + script + "' halt '" + m_dir + "' 2>&1", out) != 0)
        throw std::runtime_error("pg_ctl stop failed: " + out);
}

} // namespace hostfw::test
