// When a call on a kept connection is sent again: only when the failure shows the server did
// not take it. A scripted loopback peer breaks the connection the way a server's idle close
// that meets the request does, and the way a server that took the request and died does.
#include "platform/net/net_connection.h"

#include "tests/support/scripted_host_ui.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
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
// Every request of a later connection is answered.
class DroppingPeer {
public:
    explicit DroppingPeer(std::chrono::milliseconds dropAfter) : m_dropAfter(dropAfter)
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
                if (connection == 0 && request == 1) {
                    std::this_thread::sleep_for(m_dropAfter);
                    const linger reset{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                    break;
                }
                const bool call = head.rfind("POST /call", 0) == 0;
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
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_answeredCalls{0};
    std::thread m_thread;
};

} // namespace

TEST(ReopenOnce, AKeptConnectionIsReopenedOnlyWhenTheServerCannotHaveTakenTheCall)
{
    std::signal(SIGPIPE, SIG_IGN); // as erphost: a write to a reset connection fails instead
    hostfw::test::ScriptedHostUi ui;
    struct Case {
        const char* name;
        std::chrono::milliseconds idle;      // of the kept connection before the call
        std::chrono::milliseconds dropAfter; // from the request to the reset
        bool resent;
    };
    const Case cases[] = {
        // What a server's idle close that meets the request looks like.
        {"reset at once on a connection idle past a second", 1100ms, 0ms, true},
        // Too soon for an idle close: the server may have taken the call and died.
        {"reset at once on a connection idle a moment", 100ms, 0ms, false},
        // The server held the call a while: it may have run it.
        {"reset a while after the request", 1100ms, 1200ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DroppingPeer peer(c.dropAfter);
        hostfw::TNetConnection net;
        net.port = peer.port();
        net.readTimeoutMs = 5000;
        net.connect();
        std::this_thread::sleep_for(c.idle);
        const auto r = net.call("GetAgruFili", {});
        EXPECT_EQ(r.ok, c.resent) << r.message;
        EXPECT_EQ(peer.answeredCalls(), c.resent ? 1 : 0);
        EXPECT_EQ(peer.connections(), c.resent ? 2 : 1);
        if (!c.resent) {
            EXPECT_NE(r.message.find("A operação pode ter sido feita no servidor: confira antes "
                                     "de repeti-la."),
                      std::string::npos)
                << r.message;
            EXPECT_EQ(r.httpStatus, 0);
        }
        net.disconnect();
    }
}
