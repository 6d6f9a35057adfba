/*
 * Checks the metrics registry and the request log in memory, without a server. A registry hands
 * out families, with() picks the series for a set of label values, and text() writes what was
 * recorded, which the tests compare to the exact expected text. The JSON log line is checked by
 * parsing it and rebuilding the plain text line from its fields, so the two forms cannot drift
 * apart.
 */
#include "server/transport/metrics.h"
#include "server/transport/metrics_listener.h"
#include "server/transport/request_log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace {

using namespace cmpserver::Internal;

TEST(Metrics, FamiliesWriteHelpTypeAndEscapedLabels)
{
    MetricsRegistry r;
    auto& requests = r.counter("t_requests_total", "Requests \\ by\nkind.", {"method", "status"});
    // The label holds a quote, a backslash and a newline, and all three come out escaped. In the
    // help text above, the backslash and the newline are escaped.
    requests.with({"Get\"Cale\\Comp\n", "200"}).add(2);
    // Added second but written first: series are sorted by label values, and "/" comes before "G".
    // Families keep the order they were created in.
    requests.with({"/login", "401"}).add();
    auto& level = r.gauge("t_level", "A level.");
    level.with({}).set(2.5);
    // A computed family stores no series: the callback supplies the label values and numbers for
    // the text.
    r.computed("t_state", "Read when scraped.", "gauge", {"state"}, [] {
        return MetricsRegistry::Samples{{{"idle"}, 3}, {{"in_use"}, 1}};
    });
    EXPECT_EQ(r.text(),
              "# HELP t_requests_total Requests \\\\ by\\nkind.\n"
              "# TYPE t_requests_total counter\n"
              "t_requests_total{method=\"/login\",status=\"401\"} 1\n"
              "t_requests_total{method=\"Get\\\"Cale\\\\Comp\\n\",status=\"200\"} 2\n"
              "# HELP t_level A level.\n"
              "# TYPE t_level gauge\n"
              "t_level 2.5\n"
              "# HELP t_state Read when scraped.\n"
              "# TYPE t_state gauge\n"
              "t_state{state=\"idle\"} 3\n"
              "t_state{state=\"in_use\"} 1\n");
}

TEST(Metrics, HistogramBucketsAreCumulativeWithInfSumAndCount)
{
    MetricsRegistry r;
    // The bounds are given out of order on purpose; the text lists them ascending.
    auto& h = r.histogram("t_seconds", "Durations.", {"method"}, {0.1, 0.0005, 1});
    auto& get = h.with({"Get"});
    // A bound includes its own value: 0.0001 and 0.0005 make 2 for the first bucket, 0.05 and 0.1
    // raise it to 4, 0.7 to 5, and 3.0 is counted only under +Inf, which makes 6. The sum is
    // 3.8506.
    for (double v : {0.0001, 0.0005, 0.05, 0.1, 0.7, 3.0})
        get.observe(v);
    EXPECT_EQ(r.text(), "# HELP t_seconds Durations.\n"
                        "# TYPE t_seconds histogram\n"
                        "t_seconds_bucket{method=\"Get\",le=\"0.0005\"} 2\n"
                        "t_seconds_bucket{method=\"Get\",le=\"0.1\"} 4\n"
                        "t_seconds_bucket{method=\"Get\",le=\"1\"} 5\n"
                        "t_seconds_bucket{method=\"Get\",le=\"+Inf\"} 6\n"
                        "t_seconds_sum{method=\"Get\"} 3.8506\n"
                        "t_seconds_count{method=\"Get\"} 6\n");
}

TEST(Metrics, ValuesAndAddresses)
{
    EXPECT_EQ(metricValue(0), "0");
    // Whole numbers keep all their digits; a format with six significant digits would give
    // 6.71089e+07.
    EXPECT_EQ(metricValue(67108864), "67108864");
    EXPECT_EQ(metricValue(0.0025), "0.0025");
    EXPECT_EQ(metricValue(1e-9), "1e-09");
    EXPECT_EQ(metricValue(1.0 / 0.0), "+Inf");
    EXPECT_EQ(metricValue(0.0 / 0.0), "NaN");

    using HostPort = std::optional<std::pair<std::string, int>>;
    // A port runs from 0 to 65535 with nothing after the digits, and the host may not be empty. An
    // IPv6 address needs brackets, which are taken off the result, since in ::1:9211 the last
    // colon could belong to the address.
    const std::vector<std::pair<std::string, HostPort>> cases = {
        {"127.0.0.1:9211", std::pair<std::string, int>{"127.0.0.1", 9211}},
        {"[::1]:0", std::pair<std::string, int>{"::1", 0}},
        {"0.0.0.0:65535", std::pair<std::string, int>{"0.0.0.0", 65535}},
        {"::1:9211", std::nullopt}, {"127.0.0.1", std::nullopt}, {":9211", std::nullopt},
        {"h:65536", std::nullopt},  {"h:-1", std::nullopt},      {"h:9x", std::nullopt},
        {"[::1:9", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(splitHostPort(text), expected);
    }
}

// Many threads adding to the same and to new series lose no count, and a family stops
// growing at its bound whatever label values arrive.
TEST(Metrics, ConcurrentAddsAreAllCountedAndSeriesAreBounded)
{
    MetricsRegistry r;
    auto& c = r.counter("t_total", "Adds.", {"who"});
    auto& h = r.histogram("t_h", "Obs.", {}, {1});
    // The thread number is captured by value, because the loop variable changes while the threads
    // run; the families are shared by reference.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10000; ++i) {
                // Looking up the series inside the loop makes the threads race on creating it and
                // finding it, not only on adding to it.
                c.with({"all"}).add();
                c.with({"t" + std::to_string(t)}).add();
                h.with({}).observe(0.5);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(c.with({"all"}).value(), 80000u);
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(c.with({"t" + std::to_string(t)}).value(), 10000u);
    // 8 threads times 10000 observations are 80000, and 80000 times 0.5 is 40000. A double holds
    // these sums exactly, so any difference is a lost update.
    EXPECT_EQ(h.with({}).snapshot().count, 80000u);
    EXPECT_DOUBLE_EQ(h.with({}).snapshot().sum, 40000);

    auto& wide = r.counter("t_wide_total", "Many.", {"v"});
    // The last 50 label values come after the family is full. Their adds must still return
    // normally, though they get no line of their own.
    for (std::size_t i = 0; i < FamilyBase::maxSeries + 50; ++i)
        wide.with({std::to_string(i)}).add();
    const std::string text = r.text();
    std::size_t lines = 0;
    // The brace in the searched text leaves out the HELP and TYPE lines, which also hold the name.
    for (std::size_t at = text.find("t_wide_total{"); at != std::string::npos;
         at = text.find("t_wide_total{", at + 1))
        ++lines;
    EXPECT_EQ(lines, FamilyBase::maxSeries);
}

// A request line in JSON has the text line's fields with the same values, and a path with
// quotes, newlines and control characters stays one valid JSON line.
TEST(RequestLogJson, SameFieldsAsTheTextLineAndHostileTextsStayOneLine)
{
    // The length of 8 is given because the text holds a null character, where a plain literal
    // would end. The last path imitates a JSON field after bytes that are not valid UTF-8.
    const std::vector<std::string> paths = {
        "/call", "/a\"b\\c", "/x\ny\r\tz", std::string("/nul\0\x01\x1f\x7f", 8),
        "/\xc3\xa7\xff\xfe{\"time\":1}"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        RequestLog l;
        l.requestId = "ab\"cd-000001";
        l.client = "10.0.0.5";
        l.method = "GetCaleComp";
        l.operatorCode = "ADMIN";
        l.serviceKey = 7;
        // 1234 microseconds must appear as 1.2 ms in both forms.
        l.end = l.start + std::chrono::microseconds(1234);
        const std::string line = jsonLogLine("2027-01-03T10:00:00Z", "info",
                                             l.jsonFields("POST", path, 200));
        EXPECT_EQ(line.find('\n'), std::string::npos);
        const auto j = nlohmann::json::parse(line);
        const std::string text = l.line("POST", path, 200);
        // Built from the parsed JSON values and not from the inputs, so a text cleaned differently
        // in the two forms makes the comparison fail.
        const std::string expected =
            "id=" + j["id"].get<std::string>() + " client=" + j["client"].get<std::string>()
            + " " + j["http_method"].get<std::string>() + " " + j["path"].get<std::string>()
            + " " + j["method"].get<std::string>() + " operator="
            + j["operator"].get<std::string>() + " key=" + std::to_string(j["key"].get<int>())
            + " status=" + std::to_string(j["status"].get<int>()) + " "
            + j["outcome"].get<std::string>() + " 1.2 ms";
        EXPECT_EQ(text, expected);
        EXPECT_DOUBLE_EQ(j["duration_ms"].get<double>(), 1.2);
        EXPECT_EQ(j["time"], "2027-01-03T10:00:00Z");
        EXPECT_EQ(j["level"], "info");
    }
    // Fields that the line leaves out when empty are left out of the object too.
    RequestLog bare;
    // jsonFields() gives the members without the enclosing braces, so they are added here.
    const auto j = nlohmann::json::parse("{" + bare.jsonFields("GET", "/health", 503) + "}");
    EXPECT_FALSE(j.contains("method"));
    EXPECT_FALSE(j.contains("key"));
    // An absent operator is kept as a dash, unlike the method and the key.
    EXPECT_EQ(j["operator"], "-");
    EXPECT_EQ(j["outcome"], "busy");
}

TEST(RequestLogJson, MessagesKeepUtf8AndLoseWhatIsNotText)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"não foi possível", "não foi possível"},
        {"a\"b\\c\nd", "a\"b\\c\nd"},
        {std::string("x\0y", 3), std::string("x\0y", 3)},
        {"bad \xff\xc3( \xed\xa0\x80 end", "bad ?\?( ??? end"},
        {"cut \xe2\x82", "cut ??"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const std::string line = jsonLogLine("t", "error", jsonMessage(text));
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(nlohmann::json::parse(line)["message"].get<std::string>(), expected);
    }
}

} // namespace
