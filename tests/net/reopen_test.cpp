// When a request on a kept connection is sent again. Without a key: only when the failure
// shows the server did not take it. A call, which carries its Idempotency-Key: once after any
// failure that leaves it unknown, with the same key. A scripted loopback peer breaks the
// connection the way a server's idle close that meets the request does, and the way a server
// that took the request and died does.
#include "platform/net/http_link.h"
#include "platform/net/net_connection.h"

#include "tests/support/scripted_host_ui.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A loopback HTTP/1.1 peer, one connection at a time. The first request of the first
// connection (the health check of connect) is answered and the connection kept; its second
// request is read whole and then the connection is reset without an answer, after `dropAfter`.
// Every request of a later connection is answered, unless `dropEveryCall`: then every call is
// dropped so. The Idempotency-Key of every call is kept, in order.
class DroppingPeer {
public:
    explicit DroppingPeer(std::chrono::milliseconds dropAfter, bool dropEveryCall = false)
        : m_dropAfter(dropAfter), m_dropEveryCall(dropEveryCall)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), len) != 0
            || ::listen(m_listen, 8) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no loopback socket");
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~DroppingPeer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }
    int connections() const { return m_connections; }
    int answeredCalls() const { return m_answeredCalls; }
    std::vector<std::string> callKeys()
    {
        std::lock_guard lock(m_mutex);
        return m_callKeys;
    }

private:
    bool waitReadable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        while (!m_stop)
            if (::poll(&p, 1, 20) > 0)
                return true;
        return false;
    }
    // One request's head and Content-Length body; false when the peer left.
    bool readRequest(int fd, std::string& in, std::string& head)
    {
        for (;;) {
            const auto end = in.find("\r\n\r\n");
            if (end != std::string::npos) {
                head = in.substr(0, end);
                std::size_t length = 0;
                if (const auto at = head.find("Content-Length: "); at != std::string::npos)
                    length = std::stoul(head.substr(at + 16));
                if (in.size() >= end + 4 + length) {
                    in.erase(0, end + 4 + length);
                    return true;
                }
            }
            char buf[4096];
            if (!waitReadable(fd))
                return false;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            in.append(buf, static_cast<std::size_t>(n));
        }
    }
    void serve()
    {
        while (waitReadable(m_listen)) {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            const int connection = m_connections++;
            std::string in;
            std::string head;
            for (int request = 0; readRequest(fd, in, head); ++request) {
                const bool call = head.rfind("POST /call", 0) == 0;
                if (call) {
                    const auto at = head.find("Idempotency-Key: ");
                    std::lock_guard lock(m_mutex);
                    m_callKeys.push_back(at == std::string::npos
                                             ? std::string("-")
                                             : head.substr(at + 17, head.find("\r\n", at)
                                                                        - at - 17));
                }
                if ((connection == 0 && request == 1) || (call && m_dropEveryCall)) {
                    std::this_thread::sleep_for(m_dropAfter);
                    const linger reset{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                    break;
                }
                const std::string body =
                    call ? R"({"ok":true,"message":"","data":null,"args":[]})"
                         : R"({"status":"ok"})";
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json"
                                           "\r\nContent-Length: "
                                           + std::to_string(body.size()) + "\r\n\r\n" + body;
                // Counted before it goes: the client may look as soon as it has the answer.
                if (call)
                    ++m_answeredCalls;
                if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0)
                    break;
            }
            ::close(fd);
        }
    }

    std::chrono::milliseconds m_dropAfter;
    bool m_dropEveryCall = false;
    std::mutex m_mutex;
    std::vector<std::string> m_callKeys;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_answeredCalls{0};
    std::thread m_thread;
};

struct Case {
    const char* name;
    std::chrono::milliseconds idle;      // of the kept connection before the request
    std::chrono::milliseconds dropAfter; // from the request to the reset
    bool notTaken;                       // the failure shows the server did not take it
};

const Case cases[] = {
    // What a server's idle close that meets the request looks like.
    {"reset at once on a connection idle past a second", 1100ms, 0ms, true},
    // Too soon for an idle close: the server may have taken the request and died.
    {"reset at once on a connection idle a moment", 100ms, 0ms, false},
    // The server held the request a while: it may have run it.
    {"reset a while after the request", 1100ms, 1200ms, false},
};

} // namespace

// A request without a key (the sign-in) is sent again only when the server cannot have taken
// it.
TEST(ReopenOnce, AKeptConnectionIsReopenedOnlyWhenTheServerCannotHaveTakenTheRequest)
{
    std::signal(SIGPIPE, SIG_IGN); // as erphost: a write to a reset connection fails instead
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DroppingPeer peer(c.dropAfter);
        const hostfw::ServerAddress server{"127.0.0.1", peer.port(), false, {}, {}};
        const auto link = hostfw::Internal::makeLink(server, 5000, 5000);
        httplib::Request health;
        health.method = "GET";
        health.path = "/health";
        ASSERT_TRUE(hostfw::Internal::runExchange(link, health).result);
        std::this_thread::sleep_for(c.idle);
        httplib::Request request;
        request.method = "POST";
        request.path = "/call";
        request.body = "{}";
        request.headers.emplace("Content-Type", "application/json");
        const auto e = hostfw::Internal::runExchange(link, request);
        EXPECT_EQ(static_cast<bool>(e.result), c.notTaken);
        EXPECT_EQ(e.resent, c.notTaken);
        EXPECT_EQ(peer.answeredCalls(), c.notTaken ? 1 : 0);
        EXPECT_EQ(peer.connections(), c.notTaken ? 2 : 1);
        EXPECT_EQ(e.mayHaveRun, !c.notTaken);
        link->client->stop();
    }
}

// A call carries its key, so whatever broke, it is sent once more with the same key on a new
// connection; only when that fails too is the user told that it may have been done.
TEST(ReopenOnce, ACallIsSentOnceMoreWithItsKeyAfterAnyBrokenExchange)
{
    std::signal(SIGPIPE, SIG_IGN);
    hostfw::test::ScriptedHostUi ui;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DroppingPeer peer(c.dropAfter);
        hostfw::TNetConnection net;
        net.port = peer.port();
        net.readTimeoutMs = 5000;
        net.connect();
        std::this_thread::sleep_for(c.idle);
        const auto r = net.call("SetCaleComp", {});
        EXPECT_TRUE(r.ok) << r.message;
        EXPECT_EQ(peer.answeredCalls(), 1);
        EXPECT_EQ(peer.connections(), 2);
        const auto keys = peer.callKeys();
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0], keys[1]);
        EXPECT_EQ(keys[0].size(), 32u);
        EXPECT_EQ(keys[0].find_first_not_of("0123456789abcdef"), std::string::npos) << keys[0];
        // The next action has a key of its own.
        EXPECT_TRUE(net.call("SetCaleComp", {}).ok);
        const auto all = peer.callKeys();
        ASSERT_EQ(all.size(), 3u);
        EXPECT_NE(all[2], all[0]);
        net.disconnect();
    }

    DroppingPeer peer(0ms, true);
    hostfw::TNetConnection net;
    net.port = peer.port();
    net.readTimeoutMs = 5000;
    net.connect();
    const auto r = net.call("SetCaleComp", {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.httpStatus, 0);
    EXPECT_NE(r.message.find(" A operação pode ter sido feita no servidor: confira antes de "
                             "repeti-la."),
              std::string::npos)
        << r.message;
    const auto keys = peer.callKeys();
    ASSERT_EQ(keys.size(), 2u); // sent twice, never a third time
    EXPECT_EQ(keys[0], keys[1]);
    EXPECT_EQ(peer.answeredCalls(), 0);
    net.disconnect();

    // A read changes nothing: its failure says nothing of checking the server.
    DroppingPeer readPeer(0ms, true);
    hostfw::TNetConnection reader;
    reader.port = readPeer.port();
    reader.readTimeoutMs = 5000;
    reader.connect();
    const auto read = reader.call("GetCaleComp", {});
    EXPECT_FALSE(read.ok);
    EXPECT_FALSE(read.message.empty());
    EXPECT_EQ(read.message.find("pode ter sido feita"), std::string::npos) << read.message;
    EXPECT_EQ(read.message.find("TLS"), std::string::npos) << read.message;
    reader.disconnect();
}

// A balancer's 502 or 504 says a server failed during the call, which may have run: the call
// goes once more with its key. Any other answer is the server's own and is not repeated.
TEST(ReopenOnce, ABalancersGatewayAnswerSendsTheCallOnceMore)
{
    hostfw::test::ScriptedHostUi ui;
    struct Case {
        int firstStatus;
        bool resent;
    };
    for (const Case c : {Case{502, true}, Case{504, true}, Case{503, false}, Case{500, false}}) {
        SCOPED_TRACE(c.firstStatus);
        httplib::Server peer;
        std::mutex m;
        std::vector<std::string> keys;
        peer.Get("/health", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"status":"ok"})", "application/json");
        });
        peer.Post("/call", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m);
            keys.push_back(req.get_header_value("Idempotency-Key"));
            if (keys.size() == 1) {
                res.status = c.firstStatus;
                res.set_content(R"({"ok":false,"code":"unavailable","message":"Falhou."})",
                                "application/json");
                return;
            }
            res.set_content(R"({"ok":true,"message":"","data":null,"args":[]})",
                            "application/json");
        });
        const int port = peer.bind_to_any_port("127.0.0.1");
        std::thread serving([&] { peer.listen_after_bind(); });
        hostfw::TNetConnection net;
        net.port = port;
        net.connect();
        const auto r = net.call("SetCaleComp", {});
        EXPECT_EQ(r.ok, c.resent) << r.message;
        {
            std::lock_guard lock(m);
            ASSERT_EQ(keys.size(), c.resent ? 2u : 1u);
            if (c.resent) {
                EXPECT_EQ(keys[0], keys[1]);
            }
        }
        if (!c.resent) {
            EXPECT_EQ(r.httpStatus, c.firstStatus);
            EXPECT_EQ(r.message, "Falhou.");
        }
        net.disconnect();
        peer.stop();
        serving.join();
    }
}
