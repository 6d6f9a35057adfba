/*
 * Starts servers on loopback, sends them HTTP requests and reads back what they count and log. A
 * server set up by withMetrics() answers on two ports, one for the API and one for the metrics,
 * and scrape() turns the metrics text into a map from series to value. The counts lag behind the
 * answers, so a test first waits in awaitValue() for the series it expects and only then reads
 * exact values from one scrape. signIn() yields the token that call() needs. The last tests cover
 * a metrics address that cannot be used and the JSON form of the log lines.
 */
#include "platform/core/version.h"
#include "platform/db/schema.h"
#include "server/transport/http_server.h"
#include "tests/net/json_post.h"
#include "tests/net/raw_http.h"
#include "tests/net/test_server.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

using cmpserver::test::postJson;
using cmpserver::test::TestServer;
using nlohmann::json;

namespace {

// Sent by call() as the object of every request it makes, so the tests only name the method.
const char* const object = "Cmp01100.rdmCaleComp";

// Port 0 asks the system for a free port, so several servers can run at once; the port really
// taken is read back through metricsPort().
cmpserver::ServerOptions withMetrics()
{
    cmpserver::ServerOptions o;
    o.metricsListen = "127.0.0.1:0";
    return o;
}

// The samples of one scrape, by series as written ("name{labels}").
std::map<std::string, double> scrape(int port, std::string* contentType = nullptr)
{
    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("/metrics");
    // EXPECT_TRUE records the failure but goes on, and an ASSERT cannot be used in a function that
    // returns a value. The check after it keeps a null result from being dereferenced.
    EXPECT_TRUE(r);
    if (!r)
        return {};
    EXPECT_EQ(r->status, 200);
    if (contentType)
        *contentType = r->get_header_value("Content-Type");
    std::map<std::string, double> samples;
    std::istringstream in(r->body);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // The value follows the last space, while a label value may hold spaces of its own: a{b="x
        // y"} 2 splits into the key a{b="x y"} and 2. std::stod also reads +Inf and NaN.
        const std::size_t space = line.rfind(' ');
        samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
    return samples;
}

// A request is counted once its answer has gone out, a moment after the client has it: the
// scrape is repeated until the series has the value, within a deadline.
double awaitValue(int port, const std::string& series, double expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Returned when the series never appeared, so a failed test tells a missing series (-1) from
    // one with a wrong value.
    double seen = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto samples = scrape(port);
        if (auto it = samples.find(series); it != samples.end()) {
            seen = it->second;
            // The match is exact. A counter that has gone past the expected value keeps the loop
            // running to the deadline, and the last value seen is then returned for the failure
            // message.
            if (seen == expected)
                return seen;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return seen;
}

std::string signIn(httplib::Client& client)
{
    // An empty string stands for any failure, no answer as well as a refusal, so callers assert
    // that the token is not empty before they use it.
    auto r = postJson(client, "/login",
                      json{{"operator", TestServer::op1}, {"password", TestServer::op1Password}}
                          .dump());
    return r && r->status == 200 ? json::parse(r->body)["token"].get<std::string>() : "";
}

int call(httplib::Client& client, const std::string& token, const std::string& method,
         const json& args)
{
    // Gives the HTTP status alone, or 0 when no answer came at all. A refusal told only in the
    // body of a 200 is not seen here.
    auto r = postJson(client, "/call",
                      json{{"object", object}, {"method", method}, {"args", args}}.dump(), token);
    return r ? r->status : 0;
}

TEST(MetricsHttp, SeriesCountTheRequestsMadeOnAPortOfTheirOwn)
{
    TestServer srv(withMetrics());
    const int metrics = srv.server().metricsPort();
    ASSERT_GT(metrics, 0);
    EXPECT_NE(metrics, srv.port());

    httplib::Client api("127.0.0.1", srv.port());
    auto onApi = api.Get("/metrics");
    ASSERT_TRUE(onApi);
    EXPECT_EQ(onApi->status, 404); // never on the API's port

    const std::string token = signIn(api);
    ASSERT_FALSE(token.empty());
    auto wrong = postJson(api, "/login",
                          json{{"operator", TestServer::op2}, {"password", "errada"}}.dump());
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    EXPECT_EQ(call(api, token, "GetCaleComp", {"0001", "01", "2024"}), 200);
    EXPECT_EQ(call(api, token, "GetCaleComp", {"0001", "01", "2024"}), 200);
    // The quote and braces in the name would break the metrics text if they were written raw into
    // a label.
    EXPECT_EQ(call(api, token, "NoSuchMethod\"{}", json::array()), 200);
    EXPECT_EQ(api.Get("/nowhere/\"x\"")->status, 404);

    const int port = metrics;
    // The two are the GET of /metrics on the API port and the GET of /nowhere. Paths the server
    // does not know share the label "other", so they add no series of their own.
    EXPECT_EQ(awaitValue(port, "cmpserver_requests_total{method=\"other\",status=\"404\"}", 2), 2);
    EXPECT_EQ(awaitValue(port, "cmpserver_requests_total{method=\"/login\",status=\"200\"}", 1), 1);
    EXPECT_EQ(awaitValue(port, "cmpserver_requests_total{method=\"/login\",status=\"401\"}", 1), 1);
    EXPECT_EQ(
        awaitValue(port, "cmpserver_requests_total{method=\"GetCaleComp\",status=\"200\"}", 2), 2);
    // A method the object does not have makes no series of its own.
    EXPECT_EQ(awaitValue(port, "cmpserver_requests_total{method=\"/call\",status=\"200\"}", 1), 1);

    std::string type;
    // Taken after the waits above, so the counts have settled. at() throws for a series that is
    // missing, which fails the test.
    const auto s = scrape(port, &type);
    EXPECT_EQ(type, "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(s.at("cmpserver_request_duration_seconds_count{method=\"GetCaleComp\"}"), 2);
    // Buckets are cumulative, so the one for +Inf holds both calls, the same number as the count.
    EXPECT_EQ(s.at("cmpserver_request_duration_seconds_bucket{method=\"GetCaleComp\",le=\"+Inf\"}"),
              2);
    EXPECT_GT(s.at("cmpserver_request_duration_seconds_sum{method=\"/login\"}"), 0);
    // The first read missed the answer cache and kept its answer; the second was answered by it.
    EXPECT_EQ(s.at("cmpserver_answer_cache_misses_total"), 1);
    EXPECT_EQ(s.at("cmpserver_answer_cache_hits_total"), 1);
    EXPECT_GT(s.at("cmpserver_answer_cache_bytes"), 0);
    // withMetrics() sets neither the pool size nor the queue limit, so 4 and 256 are what a
    // TestServer runs with by default. With no call in progress the queue and the busy count are
    // back at 0.
    EXPECT_EQ(s.at("cmpserver_workers{pool=\"calls\"}"), 4);
    EXPECT_EQ(s.at("cmpserver_worker_queue_length{pool=\"calls\"}"), 0);
    EXPECT_EQ(s.at("cmpserver_workers_busy{pool=\"calls\"}"), 0);
    EXPECT_EQ(s.at("cmpserver_worker_queue_limit{pool=\"calls\"}"), 256);
    EXPECT_EQ(s.at("cmpserver_db_connections{state=\"in_use\"}"), 0);
    EXPECT_GE(s.at("cmpserver_db_connections{state=\"idle\"}"), 1);
    EXPECT_GE(s.at("cmpserver_open_connections"), 0);
    EXPECT_EQ(s.at("cmpserver_sign_in_slowdowns_total"), 0);
    // The series is there with 0 before any such error has happened.
    EXPECT_EQ(s.at("cmpserver_db_errors_total{kind=\"Moved\"}"), 0);
    // An empty revision text is reported as "unknown", so the expected label has to make the same
    // choice.
    const std::string commit = *hostfw::revision() ? hostfw::revision() : "unknown";
    EXPECT_EQ(s.at(std::string("cmpserver_build_info{version=\"") + hostfw::version()
                   + "\",commit=\"" + commit + "\",schema=\""
                   + std::to_string(hostfw::db::latestSchemaVersion()) + "\"}"),
              1);

    // The listener answers /metrics only.
    httplib::Client m("127.0.0.1", port);
    EXPECT_EQ(m.Get("/")->status, 404);
    EXPECT_EQ(m.Post("/metrics", "", "text/plain")->status, 405);
    // HEAD is answered like GET but without the body.
    auto head = m.Head("/metrics");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());
}

TEST(MetricsHttp, SlowedSignInsAndDatabaseErrorsAreCounted)
{
    cmpserver::ServerOptions o = withMetrics();
    // With one free failure the first two wrong passwords still get 401 and the third gets 429.
    o.throttle.freeFailures = 1;
    TestServer srv(o);
    const int port = srv.server().metricsPort();
    httplib::Client api("127.0.0.1", srv.port());
    // Taken before the wrong passwords, so the call made further down does not depend on signing
    // in after them.
    const std::string token = signIn(api);
    ASSERT_FALSE(token.empty());
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i)
        statuses.push_back(postJson(api, "/login",
                                    json{{"operator", TestServer::op2}, {"password", "errada"}}
                                        .dump())
                               ->status);
    EXPECT_EQ(statuses, (std::vector<int>{401, 401, 429}));
    EXPECT_EQ(awaitValue(port, "cmpserver_sign_in_slowdowns_total", 1), 1);
    EXPECT_EQ(awaitValue(port, "cmpserver_requests_total{method=\"/login\",status=\"429\"}", 1), 1);

    // The database file taken away under the server: the call is refused for it, by kind.
    std::filesystem::rename(srv.dir() / "cmp.db", srv.dir() / "away.db");
    EXPECT_EQ(call(api, token, "GetFilial", json::array()), 503);
    EXPECT_EQ(awaitValue(port, "cmpserver_db_errors_total{kind=\"Moved\"}", 1), 1);
    std::filesystem::rename(srv.dir() / "away.db", srv.dir() / "cmp.db");
}

TEST(MetricsHttp, AMetricsAddressInUseOrMalformedStopsTheStart)
{
    TestServer first(withMetrics());
    // The first address is held by the other server's metrics listener, the second by its API, and
    // the third has no port to split off.
    for (const std::string& at :
         {"127.0.0.1:" + std::to_string(first.server().metricsPort()),
          "127.0.0.1:" + std::to_string(first.port()), std::string("no-port")}) {
        SCOPED_TRACE(at);
        // The options are filled in by hand because HttpServer is used directly here. The database
        // and directory are those of the first server.
        cmpserver::ServerOptions o;
        o.dbUrl = first.dbUrl();
        o.tokenSecret = TestServer::tokenSecret;
        o.dataDir = first.dir().string();
        o.metricsListen = at;
        o.log = [](const std::string&) {};
        cmpserver::HttpServer second(o);
        // The API port is 0 and so cannot be the one in use: the metrics address alone makes the
        // start throw, and the server must not be left running.
        EXPECT_THROW(second.start("127.0.0.1", 0), std::exception);
        EXPECT_FALSE(second.running());
    }
}

// With the JSON format every line is one JSON object, the request lines with their fields,
// whatever bytes the peer put in the path.
TEST(MetricsHttp, JsonLogLinesStayOneObjectEachWhateverThePath)
{
    cmpserver::ServerOptions o;
    o.logFormat = cmpserver::LogFormat::Json;
    TestServer srv(o);
    // In turn: a raw quote and backslash, an encoded newline, bytes outside ASCII with a query,
    // and raw control characters. They go through a raw connection because an HTTP client may
    // encode them on the way.
    const std::vector<std::string> targets = {
        "/a\"b\\c{}", "/x%0Ay\"", "/\xc3\xa7\xff?key=segredo\"", "/q\x7f\x01z"};
    for (const std::string& target : targets) {
        cmpserver::test::RawConnection c(srv.port());
        ASSERT_TRUE(c.send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        ASSERT_TRUE(c.read(std::chrono::seconds(10)));
    }
    std::vector<json> requests;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each pass reads the log lines over from the start, so the list is emptied first or the
        // same request would be counted twice.
        requests.clear();
        for (const std::string& line : srv.logLines()) {
            SCOPED_TRACE(line);
            EXPECT_EQ(line.find('\n'), std::string::npos);
            const json j = json::parse(line); // throws, failing the test, if not JSON
            EXPECT_TRUE(j.contains("time") && j.contains("level"));
            // This word is in the query of the third target, and the query must not reach the log.
            EXPECT_EQ(line.find("segredo"), std::string::npos);
            // Lines without a path are not about a request. They still have to be valid JSON but
            // are not counted.
            if (j.contains("path"))
                requests.push_back(j);
        }
        if (requests.size() >= targets.size())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(requests.size(), targets.size());
    std::vector<std::string> paths;
    for (const json& j : requests) {
        paths.push_back(j["path"]);
        // A target with control characters is no request: 400, with neither method nor path.
        EXPECT_EQ(j["http_method"], j["path"] == "-" ? "-" : "GET");
        EXPECT_EQ(j["client"], "127.0.0.1");
        EXPECT_TRUE(j["status"].is_number());
        EXPECT_TRUE(j["duration_ms"].is_number());
    }
    // Each request has its own connection, so the order of the log lines is not relied on. By byte
    // value "-" sorts before "/".
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"-", "/???", "/a\"b\\c{}", "/x%0Ay\""}));
}

} // namespace
