/*
 * Gives each case a folder of its own, a fresh database filled through the command-line program,
 * and a running server, then offers HTTP and SQL helpers to probe them. Folder and database
 * outlive a server restart, so startServer can be called again mid-test and the new process meets
 * the same data. HTTP helpers ask the current server for its port on each request, while db()
 * reaches the database without passing through the server.
 */
#include "tests/e2e/e2e_fixture.h"

#include <unistd.h>

namespace cmpserver::test {

namespace fs = std::filesystem;
using nlohmann::json;

void E2eTest::SetUp()
{
    EngineTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be checked again
    // here.
    if (IsSkipped())
        return;
    static int serial = 0;
    // Process id and counter keep folders apart across processes and cases: process 4711 makes
    // cmp-e2e-4711-0, then cmp-e2e-4711-1.
    m_dir = fs::temp_directory_path()
            / ("cmp-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_dbUrl = hostfw::test::freshDatabaseUrl(engine());

    auto r = runCmpserver({"demo", "--db", m_dbUrl});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = runCmpserver({"add-operator", "--db", m_dbUrl, "--operator", "DEMO", "--name",
                      "Operador de demonstração"},
                     std::string(demoPassword) + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // "atualizado" shows that demo had already made DEMO: this call changes an existing operator.
    EXPECT_NE(r.out.find("Operador atualizado: DEMO"), std::string::npos) << r.out;
    r = runCmpserver({"add-operator", "--db", m_dbUrl, "--operator", "COMPRAS", "--name",
                      "Departamento de Compras"},
                     std::string(comprasPassword) + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    startServer();
}

void E2eTest::TearDown()
{
    m_server.reset();
    std::error_code ec;
    // Still empty when SetUp was skipped. The error code keeps a failed removal from throwing
    // during teardown.
    if (!m_dir.empty())
        fs::remove_all(m_dir, ec);
}

void E2eTest::startServer(const std::vector<std::string>& extraArgs)
{
    // Without this the old process would still run while its successor starts, since make_unique
    // finishes before the assignment releases the old one.
    m_server.reset();
    std::vector<std::string> args = {"--threads", "8", "--max-body", "65536"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    m_server = std::make_unique<ServeProcess>(m_dbUrl, m_dir, args);
}

std::unique_ptr<hostfw::db::Connection> E2eTest::db() const
{
    return hostfw::db::Connection::open(m_dbUrl);
}

std::string E2eTest::calendarFingerprint() const
{
    const auto p = db()->select("SELECT CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT, IDORIGEM"
                                " FROM CALECOMP ORDER BY CDFILIAL, CDPERIENTR, DTENTREGA");
    return p.toJson().at("rows").dump();
}

httplib::Client E2eTest::client() const
{
    httplib::Client c("127.0.0.1", m_server->port());
    c.set_connection_timeout(5);
    c.set_read_timeout(120);
    return c;
}

httplib::Result E2eTest::post(const std::string& path, const std::string& body,
                              const std::string& token) const
{
    httplib::Headers h;
    if (!token.empty())
        h.emplace("Authorization", "Bearer " + token);
    return client().Post(path.c_str(), h, body, "application/json");
}

std::string E2eTest::login(const std::string& op, const std::string& password) const
{
    auto r = post("/login", json{{"operator", op}, {"password", password}}.dump());
    // No answer and a refused sign-in both give an empty token, which tests check with empty().
    if (!r || r->status != 200)
        return {};
    return json::parse(r->body).at("token").get<std::string>();
}

std::pair<int, json> E2eTest::call(const std::string& token, const std::string& method,
                                   const json& args) const
{
    auto r = post("/call", json{{"object", object}, {"method", method}, {"args", args}}.dump(),
                  token);
    if (!r)
        return {0, json(httplib::to_string(r.error()))};
    // With exceptions off, a body that isn't JSON becomes a discarded value, and the status still
    // reaches the test.
    return {r->status, json::parse(r->body, nullptr, false)};
}

} // namespace cmpserver::test
