/*
 * Starts the cmpserver program as a child process, either to completion with its output collected
 * or as a server that tests talk to. Both ways go through `spawn`, which sends output to files,
 * and `waitFor`, which polls for the end under a time limit. A server's standard error file is
 * also how its port, its scheme and its log become known. A pid is valid only until it has been
 * reaped, so ServeProcess resets its own to -1 at that moment.
 */
#include "tests/e2e/cmpserver_process.h"

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace cmpserver::test {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// A file that does not exist yet reads as an empty string, which lets the start-up loop poll
// before the child has created it.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The pid separates test processes and the counter separates calls within one, so names do not
// collide.
fs::path tempFile(const std::string& stem)
{
    static int serial = 0;
    return fs::temp_directory_path()
           / ("cmp-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + "-"
              + stem);
}

// Starts the program with stdin from a pipe (written and closed here) and stdout, stderr to
// the files.
pid_t spawn(const std::vector<std::string>& args, const std::string& stdinText,
            const fs::path& outFile, const fs::path& errFile)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const std::string bin = cmpserverPath();
    // The database URL (with the test cluster's password) goes by the environment, as a
    // deployment gives it: a password on the command line is refused.
    std::vector<std::string> argv = {bin};
    std::string dbUrl;
    // Takes `--db` and its value out of the list: `serve --db URL --port 0` becomes `serve --port
    // 0` with URL kept aside. A trailing `--db` without a value is passed on unchanged.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--db" && i + 1 < args.size())
            dbUrl = args[++i];
        else
            argv.push_back(args[i]);
    }
    // These pointers refer into the strings of `argv`, which must not be changed or grow before
    // the exec.
    std::vector<char*> cargs;
    for (auto& a : argv)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    // Made before fork: the child of a threaded process should only exec.
    const std::string variable = "CMPSERVER_DB_URL=";
    // An inherited value of the variable is left out, so a run without `--db` really has no
    // database configured.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind(variable, 0) != 0)
            env.emplace_back(*e);
    if (!dbUrl.empty())
        env.push_back(variable + dbUrl);
    std::vector<char*> cenv;
    for (auto& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(fds[0], 0);
        ::close(fds[0]);
        ::close(fds[1]);
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(bin.c_str(), cargs.data(), cenv.data());
        ::_exit(127);
    }
    ::close(fds[0]);
    // Closing the write end afterwards gives the child end-of-file, so it cannot wait for more
    // input.
    if (!stdinText.empty()) {
        const ssize_t n = ::write(fds[1], stdinText.data(), stdinText.size());
        (void)n;
    }
    ::close(fds[1]);
    return pid;
}

// Waits for the process up to the limit; -1 when it is still running.
int waitFor(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // A process ended by a signal gives 128 plus its number, as shells do: SIGKILL, 9, becomes
        // 137.
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // A failed waitpid, for instance on a pid already reaped, gives -1 as well.
        if (r < 0 || std::chrono::steady_clock::now() > end)
            return -1;
        std::this_thread::sleep_for(10ms);
    }
}

} // namespace

std::string cmpserverPath() { return CMPSERVER_BIN; }

ProcessResult runCmpserver(const std::vector<std::string>& args, const std::string& stdinText)
{
    const fs::path out = tempFile("out");
    const fs::path err = tempFile("err");
    const pid_t pid = spawn(args, stdinText, out, err);
    ProcessResult r;
    r.exitCode = waitFor(pid, 60s);
    // The second wait only reaps the killed process; `exitCode` stays -1 to show the time ran out.
    if (r.exitCode == -1) {
        ::kill(pid, SIGKILL);
        waitFor(pid, 10s);
    }
    r.out = readFile(out);
    r.err = readFile(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

ServeProcess::ServeProcess(const std::string& dbUrl, const fs::path& workDir,
                           const std::vector<std::string>& extraArgs, int port)
{
    // Servers sharing a work folder get separate output files by this number, while their `data`
    // folder stays the same.
    static int serial = 0;
    const std::string n = std::to_string(serial++);
    m_errFile = workDir / ("serve-" + n + ".err");
    std::vector<std::string> args = {"serve", "--db", dbUrl, "--port", std::to_string(port),
                                     "--data-dir", (workDir / "data").string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    m_pid = spawn(args, {}, workDir / ("serve-" + n + ".out"), m_errFile);
    // A destructor does not run when its constructor throws, so the child has to be ended here.
    // The log is read first to go into the message.
    auto fail = [this](const std::string& what) {
        const std::string text = what + ": " + readFile(m_errFile);
        if (alive())
            kill(SIGKILL);
        throw std::runtime_error(text);
    };

    // The program prints the port it got; then /health must answer.
    const std::string marker = "listening on ";
    const std::string host = "127.0.0.1:";
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (m_port == 0 && std::chrono::steady_clock::now() < end && alive()) {
        const std::string text = readFile(m_errFile);
        const size_t at = text.find(marker);
        const size_t h = at == std::string::npos ? at : text.find(host, at);
        if (h != std::string::npos && text.find('\n', h) != std::string::npos)
            m_port = std::atoi(text.c_str() + h + host.size());
        else
            std::this_thread::sleep_for(20ms);
    }
    if (m_port == 0)
        fail("cmpserver serve did not start");
    httplib::Client c(tls() ? "https://127.0.0.1:" + std::to_string(m_port)
                            : "http://127.0.0.1:" + std::to_string(m_port));
    c.enable_server_certificate_verification(false); // only asks whether it is up
    c.set_connection_timeout(1);
    for (int i = 0; i < 100; ++i) {
        if (auto r = c.Get("/health"); r && r->status == 200)
            return;
        std::this_thread::sleep_for(50ms);
    }
    fail("cmpserver serve does not answer /health");
}

bool ServeProcess::tls() const
{
    // The scheme in the printed address decides, so this is meaningful only once the server has
    // announced itself.
    return readFile(m_errFile).find("https://") != std::string::npos;
}

ServeProcess::~ServeProcess()
{
    if (m_pid > 0 && alive())
        kill(SIGTERM);
}

bool ServeProcess::alive()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    // waitpid reaps an ended child, after which the system may give its pid to another process;
    // forgetting it keeps later signals from hitting a stranger.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

void ServeProcess::kill(int signal)
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, signal);
    // A process that ignores the signal for 15 seconds gets SIGKILL, so a stuck server cannot hold
    // up the tests for good.
    if (waitFor(m_pid, 15s) == -1) {
        ::kill(m_pid, SIGKILL);
        waitFor(m_pid, 15s);
    }
    m_pid = -1;
}

std::string ServeProcess::log() const { return readFile(m_errFile); }

} // namespace cmpserver::test
