#pragma once

#include "platform/db/connection.h"
#include "tests/e2e/cmpserver_process.h"
#include "tests/support/test_db.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace cmpserver::test {

// A database made by `cmpserver demo` on the engine of the case, the demo operators given
// passwords by `cmpserver add-operator`, and a `cmpserver serve` process on a free loopback
// port; SetUp waits for /health, TearDown ends the process.
class E2eTest : public hostfw::test::EngineTest {
protected:
    static constexpr const char* demoPassword = "senha do operador demo";
    static constexpr const char* comprasPassword = "senha do operador compras";
    static constexpr const char* object = "Cmp01100.rdmCaleComp";

    void SetUp() override;
    void TearDown() override;
    // Starts (again) the server process, with extra arguments.
    void startServer(const std::vector<std::string>& extraArgs = {});

    std::unique_ptr<hostfw::db::Connection> db() const;
    // Every CALECOMP row in key order, as text: to check that nothing changed.
    std::string calendarFingerprint() const;

    httplib::Client client() const;
    httplib::Result post(const std::string& path, const std::string& body,
                         const std::string& token = {}) const;
    std::string login(const std::string& op, const std::string& password) const;
    // Status and answer of a call.
    std::pair<int, nlohmann::json> call(const std::string& token, const std::string& method,
                                        const nlohmann::json& args) const;

    std::string m_dbUrl;
    std::filesystem::path m_dir;
    std::unique_ptr<ServeProcess> m_server;
};

} // namespace cmpserver::test
