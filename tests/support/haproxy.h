#pragma once

#include "tests/support/loopback_port.h"

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace hostfw::test {

// Where Debian puts haproxy; empty when it is not installed.
std::string haproxyPath();

// The balancer configuration of the README's deployment section, listening on `port` in
// front of two instances on loopback, with checks fast enough for a test.
std::string haproxyConfig(int port, int server1, int server2);

// haproxy running in the foreground on a configuration file, its output in `log`; stopped
// by the destructor.
class Haproxy {
public:
    Haproxy(const std::filesystem::path& config, const std::filesystem::path& log);
    ~Haproxy();
    Haproxy(const Haproxy&) = delete;
    Haproxy& operator=(const Haproxy&) = delete;

private:
    pid_t m_pid = -1;
};

} // namespace hostfw::test
