#pragma once

#include "platform/core/date.h"
#include "server/transport/http_server.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cmpserver::test {

// A temporary SQLite database with the schema, the demo data and two operators of known
// passwords, served by an in-process HttpServer on a free loopback port. The log lines are
// kept for the tests to read.
class TestServer {
public:
    static constexpr const char* op1 = "TESTE1";
    static constexpr const char* op1Password = "senha do teste 1";
    static constexpr const char* op2 = "TESTE2";
    static constexpr const char* op2Password = "senha do teste 2";
    // The token secret of the server unless the options give another.
    static constexpr const char* tokenSecret = "a token secret for the loopback tests";

    // demoDay: the day the demo data is made on (its processing dates and calendar year);
    // unset, today.
    explicit TestServer(ServerOptions extra = {}, std::optional<hostfw::Date> demoDay = {});
    ~TestServer();

    int port() const { return m_server->port(); }
    HttpServer& server() { return *m_server; }
    const std::string& dbUrl() const { return m_dbUrl; }
    const std::filesystem::path& dir() const { return m_dir; }
    std::vector<std::string> logLines();
    // Runs SQL on the database (set-up and checks beside the server).
    long long execute(const std::string& sql);
    long long count(const std::string& sql);
    // One series of GET /metrics as written ("name{labels}"); nullopt when it is not there
    // or the server has no metrics address (ServerOptions::metricsListen).
    std::optional<double> metric(const std::string& series);

private:
    std::filesystem::path m_dir;
    std::string m_dbUrl;
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
    std::unique_ptr<HttpServer> m_server;
};

} // namespace cmpserver::test
