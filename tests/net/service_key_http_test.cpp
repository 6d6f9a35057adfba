// Service keys on /call as a hostile client would try them: malformed Bearer values, a feed
// key as a service key and the other way round, keys from other addresses; none of them is
// taken for what it is not, and no key reaches the log.
#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "server/transport/authenticator.h"
#include "server/transport/feed_keys.h"
#include "server/transport/service_keys.h"
#include "tests/net/raw_http.h"
#include "tests/net/test_server.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

using cmpserver::test::RawConnection;
using cmpserver::test::TestServer;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string listBody =
    json{{"object", "Cmp01100.rdmCaleComp"}, {"method", "GetAgruFili"}, {"args", json::array()}}
        .dump();

struct Answer {
    int status = 0;
    std::string code;
    std::string message;
    std::string retryAfter;
};

Answer send(int port, const std::string& request, const std::string& from = "127.0.0.1")
{
    RawConnection c(port, from);
    EXPECT_TRUE(c.send(request));
    const auto a = c.read(30s);
    if (!a)
        return {};
    const json body = json::parse(a->body, nullptr, false);
    const auto retry = a->headers.find("retry-after");
    return {a->status, body.is_object() ? body.value("code", "") : "",
            body.is_object() ? body.value("message", "") : "",
            retry == a->headers.end() ? "" : retry->second};
}

Answer callWith(int port, const std::string& authorizationLine,
                const std::string& from = "127.0.0.1")
{
    return send(port,
                cmpserver::test::postRequest("/call", listBody, {},
                                             authorizationLine.empty()
                                                 ? std::string()
                                                 : "Authorization: " + authorizationLine + "\r\n"),
                from);
}

const char* const wrongKey = "Chave de serviço inválida ou revogada.";
const char* const badSession =
    "Acesso não autorizado: sessão inválida. Entre no sistema novamente.";
const char* const noSession = "Acesso não autorizado: entre no sistema.";

} // namespace

TEST(ServiceKeyHttp, EveryCredentialIsCheckedAsWhatItSaysItIs)
{
    cmpserver::ServerOptions o;
    o.throttle.freeFailures = 1000; // each case is refused for itself, not slowed
    TestServer srv(o);
    auto db = hostfw::db::Connection::open(srv.dbUrl());
    const std::string key = cmpserver::addServiceKey(*db, TestServer::op1, "ERP").key;
    const std::string feedKey = cmpserver::addFeedKey(*db, TestServer::op1).key;
    const std::string token = srv.server().authenticator().issueFor(TestServer::op1).token;
    std::string otherCase = key;
    otherCase[10] = std::isupper(static_cast<unsigned char>(otherCase[10]))
                        ? static_cast<char>(std::tolower(otherCase[10]))
                        : static_cast<char>(std::toupper(otherCase[10]));
    if (otherCase == key)
        otherCase[10] = otherCase[10] == 'A' ? 'B' : 'A';

    const std::vector<std::tuple<std::string, int, std::string, std::string>> cases = {
        {"Bearer " + key, 200, "", ""},
        {"bearer " + key, 200, "", ""}, // the scheme's name is not case-sensitive
        {"Bearer " + token, 200, "", ""},
        {"Bearer cmpk_", 401, "unauthorized", wrongKey},
        {"Bearer cmpk", 401, "unauthorized", badSession},
        {"Bearer " + key + "x", 401, "unauthorized", wrongKey},
        {"Bearer " + key.substr(0, key.size() - 1), 401, "unauthorized", wrongKey},
        {"Bearer " + otherCase, 401, "unauthorized", wrongKey},
        {"Bearer cmpk_" + std::string(4000, 'A'), 401, "unauthorized", wrongKey},
        {"Bearer cmpk_" + key, 401, "unauthorized", wrongKey},
        {"Bearer cmpk_\xff\xfe\x80" + key.substr(8), 401, "unauthorized", wrongKey},
        {"Bearer CMPK_" + key.substr(5), 401, "unauthorized", badSession},
        {"Bearer " + key + "." + key, 401, "unauthorized", wrongKey},
        // A feed key is not a service key, nor a token made into one.
        {"Bearer " + feedKey, 401, "unauthorized", badSession},
        {"Bearer cmpk_" + feedKey, 401, "unauthorized", wrongKey},
        {"Bearer cmpk_" + token, 401, "unauthorized", wrongKey},
        {"Bearer " + key.substr(5), 401, "unauthorized", badSession},
        {"Basic " + key, 401, "unauthorized", noSession},
        {key, 401, "unauthorized", noSession},
        {"Bearer", 401, "unauthorized", noSession},
        {"", 401, "unauthorized", noSession},
    };
    for (const auto& [line, status, code, message] : cases) {
        SCOPED_TRACE(line.substr(0, 80));
        const Answer a = callWith(srv.port(), line);
        EXPECT_EQ(a.status, status);
        EXPECT_EQ(a.code, code);
        EXPECT_EQ(a.message, message);
    }

    // A service key is no feed key either.
    const std::string year = std::to_string(hostfw::Date::today().year());
    const auto feed = [&](const std::string& k) {
        return send(srv.port(), "GET /feed/0001/01.csv?key=" + k + "&year=" + year
                                    + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    };
    EXPECT_EQ(feed(feedKey).status, 200);
    const Answer asFeed = feed(key);
    EXPECT_EQ(asFeed.status, 401);
    EXPECT_EQ(asFeed.message, "Chave de calendário inválida ou revogada.");

    // A call with the key is logged with its operator and the key's number, never the key.
    // A line is written once its answer has gone out: wait for the two calls' lines.
    const std::string byKey = "operator=" + std::string(TestServer::op1) + " key=1 status=200";
    std::vector<std::string> lines;
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline;) {
        lines = srv.logLines();
        if (std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find(byKey) != std::string::npos;
            }) >= 2)
            break;
        std::this_thread::yield();
    }
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                                return l.find(byKey) != std::string::npos;
                            }),
              2);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find(key.substr(5)), std::string::npos) << line;
        EXPECT_EQ(line.find(feedKey), std::string::npos) << line;
    }
    // The failures were each the server's answer, with nothing left half-done: the key works.
    EXPECT_EQ(callWith(srv.port(), "Bearer " + key).status, 200);
}

// Wrong keys slow the address they come from, not the others, and not that address's
// sign-ins or its other kind of key.
TEST(ServiceKeyHttp, WrongKeysSlowTheirAddressOnly)
{
    TestServer srv;
    auto db = hostfw::db::Connection::open(srv.dbUrl());
    const std::string key = cmpserver::addServiceKey(*db, TestServer::op1, "ERP").key;
    const std::string wrong = "Bearer cmpk_" + std::string(43, 'Z');
    std::vector<int> statuses;
    Answer last;
    for (int i = 0; i < 8 && last.status != 429; ++i) {
        last = callWith(srv.port(), wrong, "127.0.0.2");
        statuses.push_back(last.status);
    }
    ASSERT_EQ(last.status, 429) << ::testing::PrintToString(statuses);
    EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 3), std::vector<int>(3, 401));
    EXPECT_EQ(last.code, "too_many_requests");
    EXPECT_FALSE(last.retryAfter.empty());
    EXPECT_EQ(last.message, cmpserver::Authenticator::tooManyTriesText(std::stoi(last.retryAfter)));
    EXPECT_EQ(callWith(srv.port(), "Bearer " + key, "127.0.0.2").status, 429);
    EXPECT_EQ(callWith(srv.port(), "Bearer " + key, "127.0.0.3").status, 200);
    const std::string login =
        json{{"operator", TestServer::op1}, {"password", TestServer::op1Password}}.dump();
    EXPECT_EQ(send(srv.port(), cmpserver::test::postRequest("/login", login), "127.0.0.2").status,
              200);
}
