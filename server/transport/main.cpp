/*
 * Runs the server program: the command line becomes a command, which prints a text, runs an
 * administrative command or serves until a signal. Serving blocks SIGINT and SIGTERM, checks for a
 * refusal, raises the descriptor limit, copies the command into the server's options and starts
 * the server. The main thread then just waits for a signal and stops it. Exceptions end as a
 * message on standard error and an exit code.
 */
#include "server/transport/command_line.h"
#include "platform/core/date.h"
#include "server/transport/http_server.h"
#include "server/transport/request_log.h"

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <sys/resource.h>

namespace {

// Every connection costs a descriptor: a server limited to the usual 1024 would turn away
// new clients while a thousand idle ones wait out their deadlines.
void raiseOpenFileLimit()
{
    rlimit files {};
    // Best effort: with the limit unreadable, already at its maximum or not raisable, the server
    // goes on with what it has.
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max)
        return;
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
}

bool loopback(const std::string& address)
{
    return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

int serve(const cmpserver::Command& cmd)
{
    const bool json = cmd.logFormat == "json";
    // The lines of the program itself, in the server's log format.
    auto say = [json](cmpserver::LogLevel level, const std::string& text) {
        if (json)
            std::cerr << cmpserver::Internal::jsonLogLine(hostfw::utcSecondText(),
                                                          cmpserver::logLevelName(level),
                                                          cmpserver::Internal::jsonMessage(text))
                      << '\n';
        else
            std::cerr << "cmpserver: " << text << '\n';
    };
    // The signals are taken by sigwait below; block them before any thread starts so that
    // none of the server's threads receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    if (const auto refusal = cmpserver::refusalToServe(cmd); !refusal.message.empty()) {
        say(cmpserver::LogLevel::Error, refusal.message);
        return refusal.exitCode;
    }
    raiseOpenFileLimit();
    cmpserver::ServerOptions options;
    options.dbUrl = cmd.dbUrl;
    options.threads = cmd.threads;
    options.ioThreads = cmd.ioThreads;
    options.signInHashes = cmd.signInHashes;
    options.feedHost = cmd.feedHost;
    options.tlsCert = cmd.tlsCert;
    options.tlsKey = cmd.tlsKey;
    options.dataDir = cmd.dataDir;
    options.maxBodyBytes = cmd.maxBodyBytes;
    options.trustedProxies = cmd.trustedProxies;
    // Dereferenced unchecked, so cmd.logLevel must already be one of the four names by now.
    options.logLevel = *cmpserver::parseLogLevel(cmd.logLevel);
    // Mebibytes to bytes: 64 becomes 67108864, and 0 stays 0, which means no cache.
    options.answerCacheBytes = cmd.answerCacheMb << 20;
    options.trustWhileListening = cmd.answerTrust;
    options.idleTimeout = std::chrono::seconds(cmd.keepAliveSeconds);
    options.callKeyRetention = std::chrono::hours(cmd.keyRetentionHours);
    options.metricsListen = cmd.metricsListen;
    options.logFormat = json ? cmpserver::LogFormat::Json : cmpserver::LogFormat::Text;
    if (!loopback(cmd.listen) && cmd.tlsCert.empty())
        say(cmpserver::LogLevel::Warn, "aviso: escutando em " + cmd.listen
                                           + " sem TLS; senhas e tokens passarão sem "
                                             "criptografia pela rede");

    try {
        cmpserver::HttpServer server(options);
        server.start(cmd.listen, cmd.port);
        int sig = 0;
        // A signal that came during start() is still pending, since it was blocked, and is taken
        // here at once.
        sigwait(&signals, &sig);
        say(cmpserver::LogLevel::Info, "stopping (signal " + std::to_string(sig) + ")");
        server.stop();
    } catch (const std::exception& e) {
        say(cmpserver::LogLevel::Error, e.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const auto cmd = cmpserver::parseCommandLine(std::vector<std::string>(argv + 1,
                                                                              argv + argc));
        switch (cmd.kind) {
        case cmpserver::Command::Kind::Help: std::cout << cmpserver::usageText(); return 0;
        case cmpserver::Command::Kind::Version: std::cout << cmpserver::versionText(); return 0;
        case cmpserver::Command::Kind::Serve: return serve(cmd);
        // Every kind not listed above lands here, so a new kind that is no administrative command
        // needs its own case.
        default: return cmpserver::runAdminCommand(cmd, std::cin, std::cout, std::cerr);
        }
    } catch (const cmpserver::UsageError& e) {
        std::cerr << "cmpserver: " << e.what() << "\n\n" << cmpserver::usageText();
        return cmpserver::exitUsage;
    } catch (const std::exception& e) {
        std::cerr << "cmpserver: " << e.what() << '\n';
        return 1;
    }
}
