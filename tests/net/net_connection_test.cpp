/*
 * Exercises the client side of the connection: signing in, connecting, calling and checking the
 * result. It runs against a real TestServer, against small HTTP servers whose answers the test
 * chooses, and against sockets that do not answer. Signing in and connecting report failure by
 * throwing hostfw::Error, while a call returns a result with ok false. CheckResultServ() then
 * turns such a result into a message on the host UI, here a scripted one that records it, and
 * throws EAbort. The sign-in token lives in the shared session, so tests that set it also clear
 * it.
 */
#include "platform/net/net_connection.h"

#include "platform/core/errors.h"
#include "platform/core/session.h"
#include "platform/net/call_runner.h"
#include "tests/net/test_server.h"
#include "tests/support/scripted_host_ui.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <chrono>
#include <exception>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using cmpserver::test::TestServer;
using hostfw::CallArg;
using hostfw::CallResult;
using hostfw::TNetConnection;
using nlohmann::json;

namespace {

// A loopback socket that listens but never accepts: the kernel completes connections, and
// nothing ever answers. close() turns it into a dead port.
class SilentSocket {
public:
    // The port is left at zero, so the kernel picks a free one, and getsockname() reads back
    // which. Any step that fails throws, since the tests cannot go on without a port.
    SilentSocket()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(m_fd, 16) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no loopback socket");
        m_port = ntohs(a.sin_port);
    }
    ~SilentSocket() { close(); }
    // Can be called twice: the descriptor is set to -1 after closing, so the destructor does
    // nothing after an explicit close.
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    // Kept after close(), so a test can still name the port that no longer answers.
    int m_port = 0;
};

class NetConnectionTest : public ::testing::Test {
protected:
    // Signs in and leaves the token in the session, where the calls find it. The address is set
    // only in beforeConnect, so it takes effect when a test connects, not here.
    void SetUp() override
    {
        hostfw::session().token = hostfw::serverLogin("127.0.0.1", m_srv.port(), false,
                                                      TestServer::op1, TestServer::op1Password);
        m_net.objectName = "Cmp01100.rdmCaleComp";
        m_net.beforeConnect = [this](TNetConnection& n) {
            n.host = "127.0.0.1";
            n.port = m_srv.port();
        };
    }
    // The session outlives the fixture; without this the next test would start with this one's
    // token.
    void TearDown() override { hostfw::session().token.clear(); }

    // Declared before the connection, so it is destroyed after it: the client goes away first and
    // the server then has no open connection of its own to wait for.
    TestServer m_srv;
    TNetConnection m_net;
    hostfw::test::ScriptedHostUi m_ui;
};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

} // namespace

TEST_F(NetConnectionTest, ConnectRunsBeforeConnectAndCallsGoThrough)
{
    m_net.port = 1; // beforeConnect sets the real one
    m_net.connect();
    EXPECT_TRUE(m_net.connected());
    EXPECT_EQ(m_net.port, m_srv.port());

    const auto r = m_net.call("GetAgruFili", {});
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.httpStatus, 200);
    const json data = hostfw::CheckResultServ(r);
    EXPECT_TRUE(data.at("fields").is_array());
    // A successful result is passed on without showing anything.
    EXPECT_TRUE(m_ui.shown.empty());
}

TEST_F(NetConnectionTest, DatesTravelAsIsoTextAndReferencesAreWrittenBack)
{
    m_net.connect();
    std::string branch = "0001";
    std::string peri = "01";
    hostfw::Date day(2099, 12, 31);
    // The arguments come back in the answer and are written into these variables. That the day is
    // unchanged shows that its text was parsed back into the same date.
    const auto r = m_net.call("DelCaleCompDia", {CallArg::ref(branch), CallArg::ref(peri),
                                                 CallArg::ref(day)});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(branch, "0001");
    EXPECT_EQ(day, hostfw::Date(2099, 12, 31));
    // Month and day are padded to two digits.
    EXPECT_EQ(CallArg(hostfw::Date(2024, 3, 5)).toJson(), "2024-03-05");
}

// Runs each exchange on a thread of its own, as the program's runner does, and counts them.
class ThreadRunner : public hostfw::CallRunner {
public:
    // Blocks until the exchange is done, so the caller sees the same order as with an inline call,
    // and the thread may use the locals here by reference.
    void run(const std::function<void()>& exchange) override
    {
        // Counted before the exchange starts and on the calling thread, so a failed one counts too
        // and the counter needs no lock.
        ++exchanges;
        std::exception_ptr error;
        std::thread([&] {
            try {
                exchange();
            } catch (...) {
                // An exception that leaves a thread's function ends the program, so it is kept and
                // thrown again on the caller's thread after the join.
                error = std::current_exception();
            }
        }).join();
        if (error)
            std::rethrow_exception(error);
    }
    int exchanges = 0;
};

// Sign-in, the connect's health check and each call go through the installed runner; with
// none installed they run inline.
TEST_F(NetConnectionTest, EveryExchangeGoesThroughTheInstalledRunner)
{
    ThreadRunner runner;
    // The setter returns the runner it replaces, and none was installed before.
    ASSERT_EQ(hostfw::setCallRunner(&runner), nullptr);
    const std::string token = hostfw::serverLogin("127.0.0.1", m_srv.port(), false,
                                                  TestServer::op2, TestServer::op2Password);
    EXPECT_FALSE(token.empty());
    m_net.connect();
    std::string branch = "0001";
    std::string peri = "01";
    hostfw::Date day(2099, 12, 31);
    const auto r = m_net.call("DelCaleCompDia", {CallArg::ref(branch), CallArg::ref(peri),
                                                 CallArg::ref(day)});
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(day, hostfw::Date(2099, 12, 31));
    // One each for the sign-in, the connect and the call. The sign-in of SetUp() ran before the
    // runner was installed and is not counted.
    EXPECT_EQ(runner.exchanges, 3);

    m_srv.server().stop();
    // With the server stopped the exchange fails inside the runner's thread, yet the caller gets a
    // refused result and no exception. It adds exactly one to the count.
    const auto gone = m_net.call("GetAgruFili", {});
    EXPECT_FALSE(gone.ok);
    EXPECT_NE(gone.message.find("Servidor de aplicação"), std::string::npos) << gone.message;
    EXPECT_EQ(runner.exchanges, 4);

    // The runner is a local variable, so it must be taken out before the test ends. The failing
    // call after it runs inline and leaves the count at 4.
    EXPECT_EQ(hostfw::setCallRunner(nullptr), &runner);
    EXPECT_FALSE(m_net.call("GetAgruFili", {}).ok);
    EXPECT_EQ(runner.exchanges, 4);
}

TEST(CallArgTest, WriteBackConvertsTheEchoIntoTheVariable)
{
    std::string text = "a";
    hostfw::Date date(2024, 1, 1);
    int number = 1;
    CallArg::ref(text).writeBack("0007");
    CallArg::ref(date).writeBack("2024-02-29");
    CallArg::ref(number).writeBack(12);
    EXPECT_EQ(text, "0007");
    EXPECT_EQ(date, hostfw::Date(2024, 2, 29));
    EXPECT_EQ(number, 12);
    // A number sent as text is accepted for an int, whereas the long long below refuses "12".
    CallArg::ref(number).writeBack("13");
    EXPECT_EQ(number, 13);
    // A null in the answer empties the date; it does not leave the old one in place.
    CallArg::ref(date).writeBack(nullptr);
    EXPECT_FALSE(date.valid());

    // The 30th of February has the right form but is no real date, while the 29th above is
    // accepted because 2024 is a leap year.
    EXPECT_THROW(CallArg::ref(date).writeBack("2024-02-30"), hostfw::Error);
    EXPECT_THROW(CallArg::ref(number).writeBack("x"), hostfw::Error);
    EXPECT_THROW(CallArg::ref(text).writeBack(json::object()), hostfw::Error);
    // A batch number beyond an int.
    long long wide = 0;
    // The largest signed 64-bit value, which a double cannot hold exactly, so it has to travel as
    // an integer the whole way.
    CallArg::ref(wide).writeBack(9223372036854775807ll);
    EXPECT_EQ(wide, 9223372036854775807ll);
    EXPECT_THROW(CallArg::ref(wide).writeBack("12"), hostfw::Error);
    // A fraction is refused, not rounded.
    EXPECT_THROW(CallArg::ref(wide).writeBack(1.5), hostfw::Error);
    // A value argument is left alone.
    CallArg("x").writeBack("y");
}

// The echo of a server that changes its by-reference arguments reaches the caller's variables.
TEST(CallArgTest, EchoedArgumentsOfAServerReachTheCallerOnlyOnSuccess)
{
    httplib::Server fake;
    bool ok = true;
    fake.Post("/call", [&](const httplib::Request& req, httplib::Response& res) {
        json in = json::parse(req.body);
        json args = in.at("args");
        // The first three arguments are changed and any further one is echoed as it came, so a
        // value argument is part of the echo as well.
        args[0] = "0042";
        args[1] = "2025-01-31";
        args[2] = args[2].get<int>() + 1;
        json out{{"ok", ok}, {"message", ok ? "" : "recusado"}, {"data", nullptr},
                 {"args", args}};
        res.set_content(out.dump(), "application/json");
    });
    // No test code connects before calling: the call opens the connection itself, and its health
    // check needs this route.
    fake.Get("/health", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"status":"ok"})", "application/json");
    });
    // Binding here, before the thread starts, makes the port known to the client.
    const int port = fake.bind_to_any_port("127.0.0.1");
    std::thread t([&] { fake.listen_after_bind(); });

    TNetConnection net;
    net.port = port;
    std::string branch = "1";
    hostfw::Date day(2024, 1, 1);
    int months = 11;
    auto r = net.call("X", {CallArg::ref(branch), CallArg::ref(day), CallArg::ref(months),
                            CallArg("fixo")});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(branch, "0042");
    EXPECT_EQ(day, hostfw::Date(2025, 1, 31));
    EXPECT_EQ(months, 12);

    ok = false;
    // The server again sends months plus one, now 13, but with ok false nothing is written back
    // and the variable stays at 12.
    r = net.call("X", {CallArg::ref(branch), CallArg::ref(day), CallArg::ref(months)});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "recusado");
    EXPECT_EQ(months, 12);
    net.disconnect(); // else stop() waits out the idle keep-alive connection
    fake.stop();
    // A thread that is still joinable when destroyed ends the program, so the server is stopped
    // first and the join can then return.
    t.join();
}

// An echo that does not fit the caller's variable comes back as a refused result like any other
// failure of the call, so that the caller's check shows it; the call itself throws nothing.
TEST(CallArgTest, AnEchoThatDoesNotFitIsARefusedResult)
{
    // Guards the echo, which the test writes and the server's thread reads.
    std::mutex mutex;
    json echo;
    httplib::Server fake;
    fake.Post("/call", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        json out{{"ok", true}, {"message", ""}, {"data", nullptr}, {"args", json::array({echo})}};
        res.set_content(out.dump(), "application/json");
    });
    fake.Get("/health", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"status":"ok"})", "application/json");
    });
    const int port = fake.bind_to_any_port("127.0.0.1");
    std::thread t([&] { fake.listen_after_bind(); });
    hostfw::test::ScriptedHostUi ui;
    TNetConnection net;
    net.port = port;

    std::string text;
    hostfw::Date day;
    int months = 0;
    // One echo that does not fit its variable, with the words by which the message names the
    // expected type.
    struct Case {
        CallArg arg;
        json echoed;
        std::string kind;
    };
    const Case cases[] = {{CallArg::ref(day), 123, "uma data"},
                          {CallArg::ref(months), "x", "um número inteiro"},
                          {CallArg::ref(text), json::object(), "um texto"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        {
            // Released before the call is made. If it were still held, the server's thread would
            // wait for it while the test waits for the answer.
            std::lock_guard lock(mutex);
            echo = c.echoed;
        }
        CallResult r;
        ASSERT_NO_THROW(r = net.call("X", {c.arg}));
        EXPECT_FALSE(r.ok);
        // For the first case the text ends in "uma data: 123": the expected type, then the value
        // as JSON.
        const std::string told =
            "Valor devolvido pelo servidor de aplicação não é " + c.kind + ": " + c.echoed.dump();
        EXPECT_EQ(r.message, told);
        EXPECT_THROW(hostfw::CheckResultServ(r), hostfw::EAbort);
        // Stops the test when nothing was shown, since back() on an empty list is undefined.
        ASSERT_FALSE(ui.errors().empty());
        EXPECT_EQ(ui.errors().back(), told);
    }
    net.disconnect();
    fake.stop();
    t.join();
}

// A database the server cannot use: the screen shows the server's own words, not a code.
TEST(CallArgTest, UnavailableDatabaseShowsTheServersMessage)
{
    httplib::Server fake;
    const std::string text = "Sem espaço no banco de dados. Avise o suporte.";
    fake.Post("/call", [&](const httplib::Request&, httplib::Response& res) {
        // An error status with a JSON body: the status must reach the result and the body's
        // message must be the text shown.
        res.status = 503;
        res.set_content(json{{"ok", false}, {"message", text}, {"code", "unavailable"}}.dump(),
                        "application/json");
    });
    fake.Get("/health", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"status":"ok"})", "application/json");
    });
    const int port = fake.bind_to_any_port("127.0.0.1");
    std::thread t([&] { fake.listen_after_bind(); });
    hostfw::test::ScriptedHostUi ui;
    TNetConnection net;
    net.port = port;
    std::string branch = "0001";
    const auto r = net.call("SetCaleComp", {CallArg::ref(branch)});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.httpStatus, 503);
    EXPECT_THROW(hostfw::CheckResultServ(r), hostfw::EAbort);
    EXPECT_EQ(ui.errors(), std::vector<std::string>{text});
    net.disconnect();
    fake.stop();
    t.join();
}

TEST_F(NetConnectionTest, RefusalShowsTheServerMessageAndAborts)
{
    m_net.connect();
    const auto r = m_net.call("Inexistente", {});
    EXPECT_FALSE(r.ok);
    EXPECT_THROW(hostfw::CheckResultServ(r), hostfw::EAbort);
    ASSERT_EQ(m_ui.errors().size(), 1u);
    EXPECT_EQ(m_ui.errors()[0], r.message);
    // With false as the second argument the check still aborts but shows nothing.
    EXPECT_THROW(hostfw::CheckResultServ(r, false), hostfw::EAbort);
    EXPECT_EQ(m_ui.errors().size(), 1u); // not shown again
}

TEST_F(NetConnectionTest, ExpiredSignInSaysSo)
{
    // Replaces the token from SetUp(). Connecting still works with it; only the call is refused.
    hostfw::session().token = "expired.or.forged";
    m_net.connect();
    const auto r = m_net.call("GetAgruFili", {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.httpStatus, 401);
    EXPECT_NE(r.message.find("expirou"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("Entre no sistema novamente"), std::string::npos);
}

TEST_F(NetConnectionTest, BadRequestGivesTheServerMessage)
{
    m_net.connect();
    // One argument where the other tests give this method three. The refusal comes as a 400 that
    // names the method.
    const auto r = m_net.call("GetCaleComp", {"0001"});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.httpStatus, 400);
    EXPECT_NE(r.message.find("GetCaleComp"), std::string::npos) << r.message;
}

TEST(ServerLoginTest, WrongPasswordAndDeadServerGiveClearErrors)
{
    TestServer srv;
    // Shows first that the right password works on this server, so the refusal that follows comes
    // from the password alone.
    EXPECT_FALSE(hostfw::serverLogin("127.0.0.1", srv.port(), false, TestServer::op1,
                                     TestServer::op1Password)
                     .empty());
    try {
        hostfw::serverLogin("127.0.0.1", srv.port(), false, TestServer::op1, "errada");
        FAIL();
    } catch (const hostfw::Error& e) {
        EXPECT_EQ(e.message(), "Operador ou senha inválidos.");
        EXPECT_EQ(e.category(), "net");
    }
    // The socket takes a free port and gives it up at once, which leaves a port number where
    // nothing listens.
    SilentSocket dead;
    dead.close();
    try {
        hostfw::serverLogin("127.0.0.1", dead.port(), false, TestServer::op1, "x");
        FAIL();
    } catch (const hostfw::Error& e) {
        EXPECT_EQ(e.message(), "Servidor de aplicação indisponível (127.0.0.1:"
                                   + std::to_string(dead.port()) + ").");
    }
}

// A server that is gone, or that accepts and never answers, gives the clear message within
// the timeouts, on connect and on a call.
TEST(NetConnectionFailureTest, DeadAndSilentServersGiveAClearMessageInBoundedTime)
{
    hostfw::test::ScriptedHostUi ui;
    SilentSocket silent;
    SilentSocket dead;
    dead.close();
    struct Case {
        const char* name;
        int port;
        std::string text;
    };
    // The dead port fails on connecting. The silent one connects, as the kernel does that without
    // an accept, and fails only when the read times out, hence the different text.
    const std::vector<Case> cases = {
        {"dead", dead.port(), "Servidor de aplicação indisponível (127.0.0.1:"},
        {"silent", silent.port(), "Servidor de aplicação não respondeu a tempo (127.0.0.1:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.text + std::to_string(c.port) + ").";
        TNetConnection net;
        net.port = c.port;
        // Short timeouts keep the test quick; the limit of 10 seconds below leaves room for a slow
        // machine.
        net.connectTimeoutMs = 300;
        net.readTimeoutMs = 300;

        auto t0 = Clock::now();
        try {
            net.connect();
            ADD_FAILURE() << "connected";
        } catch (const hostfw::Error& e) {
            EXPECT_EQ(e.message(), text);
            EXPECT_EQ(e.category(), "net");
        }
        EXPECT_FALSE(net.connected());
        EXPECT_LT(secondsSince(t0), 10.0);

        t0 = Clock::now();
        // A call after the failed connect tries again and reports the same text, but in its result
        // instead of by throwing. The status is 0 because no HTTP answer was received.
        const auto r = net.call("GetAgruFili", {});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, text);
        EXPECT_EQ(r.httpStatus, 0);
        EXPECT_LT(secondsSince(t0), 10.0);
        EXPECT_THROW(hostfw::CheckResultServ(r), hostfw::EAbort);
        ASSERT_FALSE(ui.errors().empty());
        EXPECT_EQ(ui.errors().back(), text);
    }
}

// The server going away between calls: the next call says so, the connection can be opened
// again once it is back.
TEST(NetConnectionFailureTest, ServerStoppedBetweenCalls)
{
    auto srv = std::make_unique<TestServer>();
    hostfw::session().token =
        hostfw::serverLogin("127.0.0.1", srv->port(), false, TestServer::op1,
                            TestServer::op1Password);
    TNetConnection net;
    net.objectName = "Cmp01100.rdmCaleComp";
    net.port = srv->port();
    net.connectTimeoutMs = 500;
    net.readTimeoutMs = 2000;
    net.connect();
    // Proves that the connection worked before the stop, so the failure of the next call is due to
    // the server going away.
    ASSERT_TRUE(net.call("GetAgruFili", {}).ok);
    const int port = srv->port();
    srv->server().stop();
    const auto r = net.call("GetAgruFili", {});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("(127.0.0.1:" + std::to_string(port) + ")"), std::string::npos)
        << r.message;
    // This test has no fixture to clear the shared session after it.
    hostfw::session().token.clear();
}
