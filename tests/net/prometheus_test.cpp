// Debian's promtool and prometheus against a running server: the metrics text is clean, the
// example alert rules load, and a real scrape shows the series. Exits 77 (skipped) when the
// prometheus binary is not installed.
#include "platform/db/schema.h"
#include "tests/net/json_post.h"
#include "tests/net/test_server.h"
#include "tests/support/loopback_port.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves the declaration of environ to the program. Both spawns below pass it on, so the
// children run with this process's environment, PATH included.
extern char** environ;

using cmpserver::test::postJson;
using cmpserver::test::TestServer;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const char* const object = "Cmp01100.rdmCaleComp";
const fs::path alertRules = fs::path(HOSTFW_SOURCE_DIR) / "docs" / "cmpserver-alerts.yml";

// Gives the first executable match in the order of PATH, or an empty string when there is none. An
// unset PATH falls back to /usr/bin:/bin, and empty entries are skipped. It only answers whether a
// tool is there: the spawns below search PATH again for themselves.
std::string onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0)
            return (fs::path(dir) / program).string();
    return {};
}

// The status is the exit code of a program that ended by itself. It stays -1 when the spawn failed
// or a signal ended the program, so a check for 0 fails in both cases.
struct Ran {
    int status = -1;
    std::string output;
};

// Runs the program with `input` on its standard input; its output and errors together.
Ran run(std::vector<std::string> args, const fs::path& dir, const std::string& input = {})
{
    // Plain files stand in for pipes, so the child can read and write any amount without this
    // process having to feed one end while it drains the other.
    const fs::path in = dir / "stdin.txt", out = dir / "stdout.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child opens it.
    std::ofstream(in) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added. Descriptor 1 must already be the output file
    // when 2 is made its copy; the other way round, errors would go to this process's own output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change or go away before the
    // spawn. The null added after them marks the end of the list.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Ran r;
    // posix_spawnp returns an error number rather than setting -1, so 0 is the one success. The
    // waitpid without options then blocks until the child has ended, and the output file is
    // complete when it is read below.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream o(out);
    r.output.assign(std::istreambuf_iterator<char>(o), {});
    return r;
}

// A server with its metrics, and a few calls made on it: two reads of one calendar, a wrong
// password, a path that is not there.
struct Served {
    TestServer srv;
    // The options have to exist before srv is constructed, so a lambda called on the spot builds
    // them in the initialiser. Port 0 lets the system choose a free port, which metricsPort()
    // tells afterwards.
    Served() : srv([] {
          cmpserver::ServerOptions o;
          o.metricsListen = "127.0.0.1:0";
          return o;
      }())
    {
        httplib::Client api("127.0.0.1", srv.port());
        auto login = postJson(api, "/login",
                              json{{"operator", TestServer::op1},
                                   {"password", TestServer::op1Password}}
                                  .dump());
        EXPECT_TRUE(login && login->status == 200);
        const std::string token = json::parse(login->body)["token"];
        // The repeated read is what makes the cache count: the first call has to compute its
        // answer and the second finds it kept, giving two requests and one hit in the scrape test.
        for (int i = 0; i < 2; ++i) {
            auto r = postJson(api, "/call",
                              json{{"object", object},
                                   {"method", "GetCaleComp"},
                                   {"args", {"0001", "01", "2024"}}}
                                  .dump(),
                              token);
            EXPECT_TRUE(r && r->status == 200);
        }
        postJson(api, "/login", json{{"operator", TestServer::op2}, {"password", "x"}}.dump());
        // Keep this call last. metrics() takes the count of this 404, listed under the method
        // "other", as the sign that the calls before it are counted too.
        api.Get("/nowhere");
    }
    std::string metrics()
    {
        httplib::Client m("127.0.0.1", srv.server().metricsPort());
        // Wait until the last request is counted: its count trails its answer.
        for (int i = 0; i < 500; ++i) {
            auto r = m.Get("/metrics");
            if (r && r->body.find("method=\"other\",status=\"404\"") != std::string::npos)
                return r->body;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the requests were never all counted";
        return {};
    }
};

TEST(Promtool, TheMetricsOfARunningServerAreClean)
{
    Served s;
    const std::string text = s.metrics();
    ASSERT_FALSE(text.empty());
    const Ran r = run({"promtool", "check", "metrics"}, s.srv.dir(), text);
    EXPECT_EQ(r.status, 0) << r.output;
    // Standard error is part of the output, so a mere remark by promtool about the metrics fails
    // the test as well, not only a non-zero status.
    EXPECT_EQ(r.output, "");
}

TEST(Promtool, TheExampleAlertRulesAreValid)
{
    // The process id in the name keeps two runs at the same time out of each other's files. No
    // server is needed to check the rules.
    const fs::path dir = fs::temp_directory_path() / ("cmp-rules-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Ran r = run({"promtool", "check", "rules", alertRules.string()}, dir);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("SUCCESS"), std::string::npos) << r.output;
    fs::remove_all(dir);
}

// prometheus, with a configuration of the test's own, scrapes the running server; its query
// API shows the series with the values of the calls made.
TEST(Prometheus, ScrapesTheRunningServerAndShowsTheSeries)
{
    Served s;
    // Waiting for the final counts before prometheus starts matters: valueOf accepts the first
    // value it sees, so an early scrape with one read counted would give "1" where "2" is
    // expected.
    ASSERT_FALSE(s.metrics().empty());
    const fs::path dir = s.srv.dir() / "prometheus";
    fs::create_directories(dir / "data");
    {
        std::ofstream config(dir / "prometheus.yml");
        // The inner block closes the file before prometheus reads it. Scraping each second makes
        // the series show soon; at prometheus's default of one minute, the 60 seconds valueOf
        // waits could run out first.
        config << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
               << "rule_files:\n  - " << alertRules.string() << "\n"
               << "scrape_configs:\n  - job_name: cmpserver\n    static_configs:\n"
               << "      - targets: ['127.0.0.1:" << s.srv.server().metricsPort() << "']\n";
    }
    // The port goes on the child's command line and is needed again for the queries, so it has to
    // be known before the spawn.
    const int port = hostfw::test::freeLoopbackPort();
    std::vector<std::string> args = {
        "prometheus", "--config.file=" + (dir / "prometheus.yml").string(),
        "--storage.tsdb.path=" + (dir / "data").string(),
        "--web.listen-address=127.0.0.1:" + std::to_string(port), "--log.level=warn"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const fs::path log = dir / "prometheus.log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // A failed spawn leaves the test here, before stop exists, so there is no child to end.
    ASSERT_EQ(posix_spawnp(&pid, "prometheus", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Ends the child on every way out of the test. SIGTERM lets prometheus close its storage;
    // after 200 waits of 50 ms, about ten seconds, SIGKILL follows. Being declared after s, stop
    // is destroyed first, so prometheus is gone before the server it scrapes.
    struct Stop {
        pid_t pid;
        ~Stop()
        {
            if (pid <= 0) // ended already (and never a broadcast kill)
                return;
            ::kill(pid, SIGTERM);
            for (int i = 0; i < 200; ++i) {
                if (::waitpid(pid, nullptr, WNOHANG) == pid)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } stop{pid};

    httplib::Client api("127.0.0.1", port);
    // No answer, another status or a body that is not JSON all become an empty list, which valueOf
    // reads as "not yet". That covers the time prometheus needs to start listening.
    auto query = [&](const std::string& q) -> json {
        auto r = api.Get("/api/v1/query", httplib::Params{{"query", q}}, httplib::Headers{});
        if (!r || r->status != 200)
            return json::array();
        const json j = json::parse(r->body, nullptr, false);
        return j.is_object() && j.contains("data") ? j["data"]["result"] : json::array();
    };
    // The value of a query's one series, waiting for it to show.
    auto valueOf = [&](const std::string& q) -> std::string {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            // WNOHANG looks at the child without waiting, so a prometheus that ends early is
            // reported at once with its log instead of after the full minute.
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                std::ifstream l(log);
                ADD_FAILURE() << "prometheus ended: " << std::string(std::istreambuf_iterator<char>(l), {});
                // The waitpid above has already collected the child and its id may be given to
                // another process, so Stop must not signal it.
                stop.pid = -1;
                return {};
            }
            const json result = query(q);
            // An instant query gives each series as a pair of time and value, the value being
            // text; hence index 1 and the comparisons with strings such as "2". No series, or more
            // than one, keeps the loop waiting.
            if (result.size() == 1)
                return result[0]["value"][1];
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "timed out";
    };
    EXPECT_EQ(valueOf("up{job=\"cmpserver\"}"), "1");
    EXPECT_EQ(valueOf("cmpserver_requests_total{method=\"GetCaleComp\",status=\"200\"}"), "2");
    EXPECT_EQ(valueOf("cmpserver_requests_total{method=\"/login\",status=\"401\"}"), "1");
    EXPECT_EQ(valueOf("cmpserver_request_duration_seconds_count{method=\"GetCaleComp\"}"), "2");
    EXPECT_EQ(valueOf("cmpserver_answer_cache_hits_total"), "1");
    EXPECT_EQ(valueOf("cmpserver_build_info{schema=\""
                      + std::to_string(hostfw::db::latestSchemaVersion()) + "\"}"),
              "1");
    // Served changes only metricsListen, so a default ServerOptions has the same ioThreads as the
    // running server.
    EXPECT_EQ(valueOf("cmpserver_db_connections_max"), std::to_string(4 + cmpserver::ServerOptions().ioThreads));
}

} // namespace

// The program has its own main because the skip is an exit code of the whole process. Both tools
// are required, as the tests run both.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (onPath("prometheus").empty() || onPath("promtool").empty()) {
        std::fprintf(stderr, "prometheus is not installed (Debian package prometheus): skipped\n");
        return 77;
    }
    return RUN_ALL_TESTS();
}
