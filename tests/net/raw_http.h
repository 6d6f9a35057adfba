#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace cmpserver::test {

// A plain TCP connection to a loopback port, for what a ready-made client will not do: send
// partial, slow, pipelined or no requests. Uses poll, so it works past descriptor 1024, and
// every wait is bounded by the time it is given.
class RawConnection {
public:
    // From the loopback address `from` (any of 127.0.0.0/8), to 127.0.0.1. Throws
    // std::runtime_error when it cannot connect.
    explicit RawConnection(int port, const std::string& from = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // False when the bytes could not all be written (the peer closed).
    bool send(const std::string& bytes);

    struct Answer {
        int status = 0;
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;
    };
    // One whole answer (Content-Length bodies), or nullopt when none came in time.
    std::optional<Answer> read(std::chrono::milliseconds within);
    // True when the server closes the connection in time; what arrives meanwhile is kept.
    bool closedWithin(std::chrono::milliseconds within);

private:
    // Reads what is there, waiting at most until the deadline; false once closed or late.
    bool fill(std::chrono::steady_clock::time_point deadline);

    int m_fd = -1;
    bool m_closed = false;
    std::string m_in;
};

// A request as bytes: "POST <path> HTTP/1.1" with a JSON body and, when given, a bearer token.
std::string postRequest(const std::string& path, const std::string& body,
                        const std::string& token = {}, const std::string& extraHeaders = {});

} // namespace cmpserver::test
