#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace cmptest {

// A loopback HTTP relay in front of the real application server: it forwards every request
// unchanged and keeps the body of each /call, so that a test can read the arguments a screen
// sent and what the server answered. onCall runs on the relay's thread while the screen's UI
// thread waits for that call's answer (so reading the screen's state from it is ordered by
// the request itself).
class CallRelay {
public:
    struct Call {
        std::string method;
        nlohmann::json args;   // as sent
        nlohmann::json answer; // as the server answered
    };

    explicit CallRelay(int serverPort);
    ~CallRelay();
    CallRelay(const CallRelay&) = delete;
    CallRelay& operator=(const CallRelay&) = delete;

    int port() const { return m_port; }
    std::vector<Call> calls() const;
    // The calls of one method, in order.
    std::vector<Call> calls(const std::string& method) const;
    void clear();

    std::function<void(const Call&)> onCall;

private:
    int m_serverPort;
    int m_port = 0;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

} // namespace cmptest
