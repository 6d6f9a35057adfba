// Start-up of the two programs on a made demo, each run a new process:
//  - erphost --demo --open-calendar, from the exec to the calendar screen's twelve months
//    painted (the child is this program running erphost's own start: HostApp, as main.cpp
//    runs it), with the child's peak resident memory;
//  - cmpserver serve on the demo's database, from the exec to "listening", with its peak
//    resident memory (goal: under 30 MB).
// Run under QT_QPA_PLATFORM=offscreen (the default here) or a display. Goal: at most 150 ms
// to the painted calendar.
//   startup_bench [RUNS]
#include "host/host_app.h"
#include "host/host_locale.h"
#include "host/host_options.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* childFlag = "--erphost-child";

// Tells the parent, on the pipe, once all twelve month calendars have been painted, then
// ends the program.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(int fd) : m_fd(fd) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_told) {
            const QString name = watched->objectName();
            auto* w = qobject_cast<QWidget*>(watched);
            if (name.startsWith("dbc") && w && w->window() && inCalendar(w))
                m_painted.insert(name);
            if (m_painted.size() == 12) {
                m_told = true;
                // After this paint event is done.
                QTimer::singleShot(0, [this] {
                    const char line[] = "painted\n";
                    if (::write(m_fd, line, sizeof line - 1) < 0)
                        std::_Exit(3);
                    QCoreApplication::exit(0);
                });
            }
        }
        return false;
    }

private:
    static bool inCalendar(QWidget* w)
    {
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (p->objectName() == "frmCaleComp")
                return true;
        return false;
    }

    int m_fd;
    bool m_told = false;
    std::set<QString> m_painted;
};

// erphost's start, as its main() does it, with the watch on.
int erphostChild(int argc, char** argv, const char* dataDir, int fd)
{
    std::signal(SIGPIPE, SIG_IGN);
    QString error;
    const auto options = hostfw::parseHostOptions(
        {"--demo", "--data-dir", QString::fromLocal8Bit(dataDir), "--open-calendar"}, &error);
    if (!options)
        return 2;
    QApplication app(argc, argv);
    QApplication::setApplicationName("erphost");
    QApplication::setApplicationDisplayName("Compras");
    hostfw::installHostLocale(app);
    PaintWatch watch(fd);
    app.installEventFilter(&watch);
    hostfw::HostApp host(*options);
    if (!host.start())
        return 1;
    return QApplication::exec();
}

struct Run {
    double ms = 0;   // to the line awaited
    long rssKb = 0;  // peak resident memory of the child
};

// Spawns argv with its standard output (or error) on a pipe, times until a line holding
// `awaited`, then (unless it ends by itself) sends SIGTERM and reaps it.
Run spawnAndTime(const std::vector<std::string>& args, const char* awaited, bool onStderr,
                 bool terminate)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], onStderr ? 2 : 1);
    // The other stream (Qt's warnings, the request lines) is of no interest here.
    posix_spawn_file_actions_addopen(&actions, onStderr ? 1 : 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error("cannot start " + args[0]);
    }
    ::close(fds[1]);
    std::string seen;
    Run r;
    char buf[4096];
    bool found = false;
    const auto deadline = start + std::chrono::seconds(60);
    while (!found) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - Clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, static_cast<std::size_t>(n));
        found = seen.find(awaited) != std::string::npos;
    }
    r.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (terminate || !found)
        ::kill(pid, SIGTERM);
    // Drained to the end so that the child never blocks on a full pipe.
    while (::read(fds[0], buf, sizeof buf) > 0) {
    }
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    r.rssKb = usage.ru_maxrss;
    if (!found)
        throw std::runtime_error(args[0] + " never said \"" + awaited + "\" (status "
                                 + std::to_string(status) + "):\n" + seen);
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char* what, const std::vector<Run>& runs, double goalMs, long goalKb)
{
    std::vector<double> ms;
    std::vector<double> kb;
    for (const Run& r : runs) {
        ms.push_back(r.ms);
        kb.push_back(static_cast<double>(r.rssKb));
    }
    std::printf("  %-40s median %7.1f ms (min %.1f, max %.1f)", what, median(ms),
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()));
    if (goalMs > 0)
        std::printf(" goal <= %.0f ms: %s", goalMs, median(ms) <= goalMs ? "met" : "NOT met");
    std::printf("\n  %-40s median %7.1f MB peak resident", "", median(kb) / 1024);
    if (goalKb > 0)
        std::printf(" goal < %ld MB: %s", goalKb / 1024, median(kb) < goalKb ? "met" : "NOT met");
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::strcmp(argv[1], childFlag) == 0)
        return erphostChild(argc, argv, argv[2], std::atoi(argv[3]));
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    if (runs < 1) {
        std::fprintf(stderr, "uso: startup_bench [RUNS]\n");
        return 2;
    }
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path cmpserver = self.parent_path().parent_path() / "bin" / "cmpserver";
    const fs::path dir = fs::temp_directory_path() / ("cmp-startup-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    int rc = 0;
    try {
        const std::vector<std::string> erphost{self.string(), childFlag, (dir / "erphost").string(),
                                               "1"};
        // The first run makes the demo (database, password, token key): not timed.
        spawnAndTime(erphost, "painted", false, false);
        std::vector<Run> host;
        for (int i = 0; i < runs; ++i)
            host.push_back(spawnAndTime(erphost, "painted", false, false));

        ::setenv("CMPSERVER_DB_URL", ("sqlite:" + (dir / "erphost" / "demo.sqlite").string()).c_str(),
                 1);
        const std::vector<std::string> serve{cmpserver.string(), "serve", "--port", "0",
                                             "--data-dir", (dir / "cmpserver").string()};
        std::vector<Run> server;
        for (int i = 0; i < runs; ++i)
            server.push_back(spawnAndTime(serve, "listening on", true, true));

        std::printf("start-up on a made demo, %d runs each, QT_QPA_PLATFORM=%s\n", runs,
                    qgetenv("QT_QPA_PLATFORM").constData());
        report("erphost --demo --open-calendar to painted", host, 150, 0);
        report("cmpserver serve to listening", server, 0, 30 * 1024);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        rc = 1;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return rc;
}
