/*
 * Stands between a screen and the application server on the loopback address, forwarding /health,
 * /login and /call and recording the last of these. A /call is parsed, shown to onCall, forwarded,
 * answered and then stored, so onCall sees the arguments but not yet an answer. The handlers run
 * on the HTTP server's threads while tests read the list from their own, hence the mutex around
 * the list. The constructor binds the port before it starts the listening thread, and the
 * destructor stops the server before it joins that thread.
 */
#include "tests/export/call_relay.h"

#include <httplib.h>

#include <stdexcept>

namespace cmptest {

namespace {

void copyAnswer(const httplib::Result& res, httplib::Response& out)
{
    // A Result is false when no HTTP response came back; an error status from the server is still
    // a response and is passed on below.
    if (!res) {
        out.status = 502;
        out.set_content(R"({"message":"relay: no answer"})", "application/json");
        return;
    }
    out.status = res->status;
    out.set_content(res->body, res->get_header_value("Content-Type").c_str());
}

httplib::Headers authOf(const httplib::Request& req)
{
    httplib::Headers headers;
    if (req.has_header("Authorization"))
        headers.emplace("Authorization", req.get_header_value("Authorization"));
    return headers;
}

} // namespace

CallRelay::CallRelay(int serverPort)
    : m_serverPort(serverPort), m_server(std::make_unique<httplib::Server>())
{
    m_server->Get("/health", [this](const httplib::Request&, httplib::Response& out) {
        httplib::Client client("127.0.0.1", m_serverPort);
        copyAnswer(client.Get("/health"), out);
    });
    m_server->Post("/login", [this](const httplib::Request& req, httplib::Response& out) {
        httplib::Client client("127.0.0.1", m_serverPort);
        copyAnswer(client.Post("/login", req.body, "application/json"), out);
    });
    m_server->Post("/call", [this](const httplib::Request& req, httplib::Response& out) {
        Call call;
        // With exceptions off, malformed JSON gives a discarded value, not an object: the call is
        // still forwarded and recorded, with an empty method.
        const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
        if (body.is_object()) {
            call.method = body.value("method", std::string());
            call.args = body.value("args", nlohmann::json::array());
        }
        if (onCall)
            onCall(call);
        httplib::Client client("127.0.0.1", m_serverPort);
        client.set_read_timeout(60, 0);
        const httplib::Result res =
            client.Post("/call", authOf(req), req.body, "application/json");
        copyAnswer(res, out);
        if (res)
            call.answer = nlohmann::json::parse(res->body, nullptr, false);
        // Stored before the handler returns and the response goes out, so a test that has its
        // answer also finds the call here.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("relay: no free loopback port");
    // The socket listens from the bind on: requests wait in its queue until the thread
    // accepts them.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
}

CallRelay::~CallRelay()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<CallRelay::Call> CallRelay::calls() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<CallRelay::Call> CallRelay::calls(const std::string& method) const
{
    std::vector<Call> out;
    // calls() locks and returns a copy; taking the mutex here as well would deadlock.
    for (const Call& c : calls())
        if (c.method == method)
            out.push_back(c);
    return out;
}

void CallRelay::clear()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

} // namespace cmptest
