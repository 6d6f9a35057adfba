#pragma once

#include "platform/core/errors.h"
#include "server/transport/http_server.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace cmpserver {

// A command line that does not fit; the message says what is wrong and how to call.
class UsageError : public hostfw::Error {
public:
    explicit UsageError(const std::string& message) : hostfw::Error("usage", message) {}
};

// One parsed cmpserver command line.
struct Command {
    enum class Kind { Init, Demo, AddOperator, Serve, Backup, Help, Version, FeedKeyAdd,
                      FeedKeyList, FeedKeyRevoke, HistoryPrune, ApiKeyAdd, ApiKeyList,
                      ApiKeyRevoke, HolidaysImport };
    Kind kind = Kind::Help;
    std::string dbUrl;
    std::string operatorCode;
    std::string name;
    std::string listen = "127.0.0.1";
    int port = 8211;
    int threads = 16;
    int ioThreads = defaultIoThreads();
    int signInHashes = 2;
    std::string feedHost;
    long long keyId = 0; // feed-key revoke, api-key revoke
    std::string tlsCert;
    std::string tlsKey;
    std::string dataDir;
    std::size_t maxBodyBytes = 16u << 20;
    std::vector<std::string> trustedProxies; // --trusted-proxy, repeatable or a comma list
    std::string logLevel = "info";
    std::string backupTarget; // backup --to
    std::string historyBefore; // history prune --before, "YYYY-MM-DD"
    // holidays import FILE: --branches all|LIST (allBranches or the codes) or --grouping.
    std::string holidayFile;
    bool allBranches = false;
    std::vector<std::string> branches;
    std::string grouping;
    bool dryRun = false;
    std::size_t answerCacheMb = 64; // 0: no answer cache
    bool answerTrust = true;        // --answer-trust: trusted between notices (PostgreSQL)
    int keepAliveSeconds = 60; // how long a kept-alive connection waits for its next request
    int keyRetentionHours = 24; // how long the keys of changing calls are kept, 24 at least
    // Watching: --metrics-listen HOST:PORT (empty: no /metrics), --log-format text|json.
    std::string metricsListen;
    std::string logFormat = "text";
};

// Where the database URL comes from when neither --db nor --db-file is given.
inline constexpr const char* dbUrlVariable = "CMPSERVER_DB_URL";

// The URL comes from --db (refused when it holds a password), from --db-file (a file only
// its owner may read) or from CMPSERVER_DB_URL. Throws UsageError for an unknown command or
// option, a missing or repeated option, a value that is not a number in range, or a TLS
// certificate without its key.
Command parseCommandLine(const std::vector<std::string>& args);

std::string usageText();
// "cmpserver <version>", and " (git <commit>)" when built from git: what --version prints.
std::string versionText();

// Runs init, demo, add-operator (the password read as one line from `in`), backup, feed-key,
// api-key, history prune or holidays import. Returns the
// process exit code; messages go to `out` and `err`. serve is run by the program itself.
int runAdminCommand(const Command& cmd, std::istream& in, std::ostream& out, std::ostream& err);

// The exit codes that say restarting will not help, so that the unit does not restart in a
// loop (RestartPreventExitStatus=): a wrong command line or option, and a database that is
// not there or not at this program's schema. Any other failure (a database not reachable
// yet) is 1, which the unit restarts.
inline constexpr int exitUsage = 2;
inline constexpr int exitDatabaseNotReady = 3;

// Why serve must not start on this database, in Portuguese, and the exit code to end with;
// an empty message when it may start: the database must exist (serve never creates one) and
// have the schema version this program knows.
struct ServeRefusal {
    std::string message;
    int exitCode = 0;
};
ServeRefusal refusalToServe(const Command& cmd);

} // namespace cmpserver
