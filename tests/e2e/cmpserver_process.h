#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cmpserver::test {

// The cmpserver program built beside the tests (CMPSERVER_BIN).
std::string cmpserverPath();

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs cmpserver with the arguments, feeding stdinText to its standard input, and waits (at
// most a minute; then it is killed and the result says so).
ProcessResult runCmpserver(const std::vector<std::string>& args,
                           const std::string& stdinText = {});

// A `cmpserver serve` process on a free loopback port (or the given one: a restart in the
// place of an earlier process). The constructor returns once the program says where it
// listens and /health answers; the destructor ends it (SIGTERM, then SIGKILL when it does
// not go).
class ServeProcess {
public:
    ServeProcess(const std::string& dbUrl, const std::filesystem::path& workDir,
                 const std::vector<std::string>& extraArgs = {}, int port = 0);
    ~ServeProcess();
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    int port() const { return m_port; }
    bool tls() const;
    pid_t pid() const { return m_pid; }
    bool alive();
    // Sends the signal and waits for the process to end.
    void kill(int signal);
    // What the program wrote to standard error so far.
    std::string log() const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::filesystem::path m_errFile;
};

} // namespace cmpserver::test
