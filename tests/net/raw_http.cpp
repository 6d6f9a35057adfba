/*
 * Speaks HTTP/1.1 over a raw loopback socket, so a test decides which bytes go out and when.
 * Received bytes gather in m_in: fill appends what one recv gives, read cuts one whole answer off
 * the front and leaves the rest for the next call. A request from postRequest can go through send
 * whole or in pieces.
 */
#include "tests/net/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace cmpserver::test {

namespace {

std::string lower(std::string s)
{
    // The unsigned char parameter matters: tolower on a negative char is undefined.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

RawConnection::RawConnection(int port, const std::string& from)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw std::runtime_error("socket() failed");
    sockaddr_in source {};
    source.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1
        || (ntohl(source.sin_addr.s_addr) >> 24) != 127
        || ::bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        ::close(m_fd);
        // The destructor does not run when a constructor throws, so each failure path closes the
        // descriptor first.
        throw std::runtime_error("cannot bind to the loopback address " + from);
    }
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(m_fd);
        throw std::runtime_error("connect() to the loopback server failed");
    }
    // Without this, a small piece could wait for the acknowledgement of the one before, spoiling a
    // test's timing.
    int yes = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

RawConnection::~RawConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawConnection::send(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer
        // an error instead of a SIGPIPE.
        const auto n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool RawConnection::fill(std::chrono::steady_clock::time_point deadline)
{
    if (m_closed)
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    pollfd p {m_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return false;
    char buf[16384];
    const auto n = ::recv(m_fd, buf, sizeof buf, 0);
    // Zero is an orderly close, a negative value an error such as a reset; both are final, but
    // bytes already in m_in stay readable.
    if (n <= 0) {
        m_closed = true;
        return false;
    }
    m_in.append(buf, static_cast<std::size_t>(n));
    return true;
}

std::optional<RawConnection::Answer> RawConnection::read(std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    std::size_t headEnd;
    // The buffer is searched before waiting, so a pipelined answer that has already arrived is
    // returned even after the close.
    while ((headEnd = m_in.find("\r\n\r\n")) == std::string::npos)
        if (!fill(deadline))
            return std::nullopt;
    Answer a;
    const std::string head = m_in.substr(0, headEnd);
    if (head.size() < 12 || head.compare(0, 5, "HTTP/") != 0)
        return std::nullopt;
    // In "HTTP/1.1 200 OK" the status fills positions 9 to 11, hence the minimum of 12.
    a.status = std::stoi(head.substr(9, 3));
    std::size_t pos = head.find("\r\n");
    // pos is the line break before each header. The head ends without one, so the last header
    // gives npos and ends the loop.
    while (pos != std::string::npos) {
        const std::size_t next = head.find("\r\n", pos + 2);
        const std::string line = head.substr(pos + 2, next == std::string::npos
                                                          ? std::string::npos
                                                          : next - pos - 2);
        if (const auto colon = line.find(':'); colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            a.headers[lower(line.substr(0, colon))] = value;
        }
        pos = next;
    }
    const auto length = a.headers.count("content-length")
                            ? std::stoul(a.headers["content-length"])
                            : 0ul;
    // Nothing is erased until the body is complete, so a read that timed out can be repeated. The
    // 4 is the blank line: headEnd 60 and length 15 need 79 bytes.
    while (m_in.size() < headEnd + 4 + length)
        if (!fill(deadline))
            return std::nullopt;
    a.body = m_in.substr(headEnd + 4, length);
    m_in.erase(0, headEnd + 4 + length);
    return a;
}

bool RawConnection::closedWithin(std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!m_closed && std::chrono::steady_clock::now() < deadline)
        fill(deadline);
    return m_closed;
}

std::string postRequest(const std::string& path, const std::string& body,
                        const std::string& token, const std::string& extraHeaders)
{
    std::string r = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    "Content-Type: application/json\r\n";
    if (!token.empty())
        r += "Authorization: Bearer " + token + "\r\n";
    // Each extra header must bring its own "\r\n".
    r += extraHeaders;
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return r + body;
}

} // namespace cmpserver::test
