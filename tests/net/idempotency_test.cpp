// Idempotency keys over HTTP: the header, the repeat's header, the refusals, the server's
// periodic prune, and erphost's connection resending a change whose answer was lost, to the
// same server and through a real HAProxy to the other instance.
#include "platform/core/date.h"
#include "platform/core/session.h"
#include "platform/db/connection.h"
#include "platform/net/net_connection.h"
#include "server/transport/http_server.h"
#include "tests/net/test_server.h"
#include "tests/support/scripted_host_ui.h"
#include "tests/support/haproxy.h"
#include "tests/support/calendar_delta.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using cmpserver::test::TestServer;
using hostfw::Date;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Used in callBody's JSON and in Screen's connection, so the raw HTTP calls and the connection's
// calls name the same object.
const char* const objectName = "Cmp01100.rdmCaleComp";

// The calendar screen's delta adding one day of branch 0003, periodicity 05 (none by demo).
json addDay(const Date& day)
{
    // The method's arguments travel as an array, and the delta is the only one. json::array forces
    // an array of one element; the connection tests take the delta back out with at(0).
    return json::array({hostfw::test::oneDayDelta("0003", "05", day)});
}

std::string callBody(const std::string& method, const json& args)
{
    return json{{"object", objectName}, {"method", method}, {"args", args}}.dump();
}

// The branch and periodicity must stay those of addDay. As the demo data has no such days, a count
// of 1 is the test's own change and 2 would be a change applied twice.
long long daysThere(TestServer& srv, const Date& day)
{
    return srv.count("SELECT COUNT(*) FROM CALECOMP WHERE CDFILIAL = '0003' AND CDPERIENTR = "
                     "'05' AND DTENTREGA = '" + day.iso() + "'");
}

// Counts by method alone, whatever the day or branch, so a batch written by a refused or repeated
// call would show here too.
long long batchesOf(TestServer& srv, const std::string& method)
{
    return srv.count("SELECT COUNT(*) FROM CALEHIST WHERE NMMETODO = '" + method + "'");
}

std::string token(int port, const char* op, const char* password)
{
    httplib::Client c("127.0.0.1", port);
    auto r = c.Post("/login", json{{"operator", op}, {"password", password}}.dump(),
                    "application/json");
    // A failed connection gives a null result, so it is tested before the status. Failure returns
    // an empty text instead of failing the test, which lets the balancer test call again until a
    // sign-in succeeds.
    if (!r || r->status != 200)
        return {};
    return json::parse(r->body).value("token", "");
}

bool logHas(const std::vector<std::string>& lines, const std::string& part)
{
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

// A server writes a request's line after its answer has gone: the line is waited for.
bool logGets(const std::function<std::vector<std::string>()>& lines, const std::string& part)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The lines are fetched anew on each round, which is why the caller passes a function: a
    // vector taken once would never show a line written later.
    while (!logHas(lines(), part)) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(IdempotencyHeader, ARepeatIsMarkedAndAKeyOfAnotherCallIsRefused)
{
    TestServer srv;
    const std::string t1 = token(srv.port(), TestServer::op1, TestServer::op1Password);
    const std::string t2 = token(srv.port(), TestServer::op2, TestServer::op2Password);
    ASSERT_FALSE(t1.empty());
    ASSERT_FALSE(t2.empty());
    httplib::Client c("127.0.0.1", srv.port());
    const auto post = [&](const std::string& t, const std::string& body,
                          const std::vector<std::string>& keys) {
        httplib::Headers h{{"Authorization", "Bearer " + t}};
        // Headers is a multimap, so two keys become two Idempotency-Key headers, and an empty list
        // sends none.
        for (const auto& k : keys)
            h.emplace("Idempotency-Key", k);
        return c.Post("/call", h, body, "application/json");
    };
    // The accepted change uses this day, the refused one with other arguments the next day and the
    // malformed keys the day after that, so a count by day tells which request wrote.
    const Date day = Date::today().addDays(10);
    const std::string change = callBody("SetCaleComp", addDay(day));

    const auto first = post(t1, change, {"acao-1"});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_TRUE(json::parse(first->body).value("ok", false)) << first->body;
    EXPECT_FALSE(first->has_header("Idempotent-Replayed"));

    const auto again = post(t1, change, {"acao-1"});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(again->get_header_value("Idempotent-Replayed"), "true");
    // The repeat gets the first answer's body unchanged, while the counts below show that neither
    // the day nor its history batch was written again.
    EXPECT_EQ(again->body, first->body);
    EXPECT_EQ(daysThere(srv, day), 1);
    EXPECT_EQ(batchesOf(srv, "SetCaleComp"), 1);

    struct Refusal {
        const char* name;
        std::string token;
        std::string body;
    };
    // All three reuse the key acao-1, which t1 has already spent on the change. The last sends the
    // very same body, so only the operator differs.
    for (const Refusal& r : {Refusal{"other arguments", t1,
                                     callBody("SetCaleComp", addDay(day.addDays(1)))},
                             Refusal{"another method", t1,
                                     callBody("DelCaleCompDia", {"0003", "05", day.iso()})},
                             Refusal{"another operator", t2, change}}) {
        SCOPED_TRACE(r.name);
        const auto res = post(r.token, r.body, {"acao-1"});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 422);
        const json b = json::parse(res->body);
        EXPECT_EQ(b.value("code", ""), "idempotency_key_reused");
        // The default is the opposite of what is expected, so an answer without the field fails
        // instead of passing.
        EXPECT_EQ(b.value("ok", true), false);
        EXPECT_EQ(b.value("message", ""),
                  "Esta chave de idempotência (Idempotency-Key) já foi usada em outra operação. "
                  "Cada operação deve ter uma chave nova.");
    }
    EXPECT_EQ(daysThere(srv, day), 1);
    EXPECT_EQ(daysThere(srv, day.addDays(1)), 0);
    EXPECT_EQ(batchesOf(srv, "SetCaleComp"), 1);
    EXPECT_EQ(batchesOf(srv, "DelCaleCompDia"), 0);

    // Malformed keys, one header too many included: 400, nothing run.
    for (const std::vector<std::string>& keys :
         {std::vector<std::string>{""}, {std::string(65, 'k')}, {"acao 2"}, {"acao/2"},
          {"acao-2", "acao-3"}}) {
        // The cases are an empty key, one of 65 characters (one over the limit), a space, a slash,
        // and two well-formed keys in two headers. The trace shows only the first key, so the last
        // case appears as acao-2.
        SCOPED_TRACE(keys.front());
        const auto res = post(t1, callBody("SetCaleComp", addDay(day.addDays(2))), keys);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        EXPECT_EQ(json::parse(res->body).value("message", ""),
                  "Chave de idempotência inválida: o cabeçalho Idempotency-Key deve ter de 1 a "
                  "64 letras sem acento, dígitos, '-' ou '_'.");
    }
    EXPECT_EQ(daysThere(srv, day.addDays(2)), 0);

    // A read ignores the key: it runs each time, with no record and no repeat's header.
    const std::string read =
        callBody("GetCaleComp", {"0003", "05", std::to_string(day.year())});
    for (int i = 0; i < 2; ++i) {
        const auto res = post(t1, read, {"leitura-1"});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_FALSE(res->has_header("Idempotent-Replayed"));
    }
    // The one record is that of acao-1: the refused calls, the malformed keys and the two reads
    // left none.
    EXPECT_EQ(srv.count("SELECT COUNT(*) FROM CHAVECHAMADA"), 1);
    EXPECT_TRUE(logHas(srv.logLines(), "SetCaleComp operator=TESTE1 status=200 replayed"));
}

// The server prunes, by itself, the keys past their retention and keeps the others.
TEST(IdempotencyHeader, TheServerPrunesOldKeysByItself)
{
    cmpserver::ServerOptions o;
    // Short enough for the prune to come round many times within the 20 seconds the test waits.
    o.callKeyPruneInterval = 20ms;
    TestServer srv(o);
    // Writes the record straight into the table, because a key sent over HTTP could not be given a
    // creation time in the past.
    const auto row = [&](const char* key, const std::string& made) {
        srv.execute(std::string("INSERT INTO CHAVECHAMADA (CDCHAVE, CDOPERADOR, NMMETODO,"
                                " DSHASHARGS, DSRESPOSTA, DTHRCRIACAO) VALUES ('")
                    + key + "', 'TESTE1', 'SetCaleComp', 'h', '{}', '" + made + "')");
    };
    const auto now = std::chrono::system_clock::now();
    // The two ages stand on either side of the retention: the test passes only if the limit lies
    // between 23 and 25 hours.
    row("velha", hostfw::utcSecondText(now - 25h));
    row("recente", hostfw::utcSecondText(now - 23h));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (srv.count("SELECT COUNT(*) FROM CHAVECHAMADA WHERE CDCHAVE = 'velha'") > 0
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(srv.count("SELECT COUNT(*) FROM CHAVECHAMADA WHERE CDCHAVE = 'velha'"), 0);
    // Checked after the old key has gone, so a prune is known to have run and the recent key's
    // survival means something.
    EXPECT_EQ(srv.count("SELECT COUNT(*) FROM CHAVECHAMADA WHERE CDCHAVE = 'recente'"), 1);
}

// The connection of the screens, signed in as TESTE1, to the port.
class Screen {
public:
    explicit Screen(int port)
    {
        // The session is shared by the whole process. A failed sign-in leaves its token empty,
        // which the balancer test checks after building the screen.
        hostfw::session().token = token(port, TestServer::op1, TestServer::op1Password);
        net.objectName = objectName;
        net.port = port;
        net.readTimeoutMs = 10000;
    }
    ~Screen()
    {
        net.disconnect();
        // Without this the token would outlive the screen and the next test would start signed in.
        hostfw::session().token.clear();
    }
    hostfw::TNetConnection net;
    hostfw::test::ScriptedHostUi ui;
};

// The server commits the change and its connection closes before the answer: the connection
// sends the call once more with its key, and the server answers it from the record.
TEST(IdempotentResend, AChangeWhoseAnswerWasLostIsAppliedOnceAndShownDone)
{
    // Declared before the server, so it outlives the hook that refers to it. It is atomic because
    // the hook runs while the test's own thread is blocked in the call.
    std::atomic<int> dropped{0};
    cmpserver::ServerOptions o;
    // Returning true drops the answer. The counter moves only for SetCaleComp: the first change
    // sees 0 and is dropped, a second would see 1, be answered and leave the counter at 2.
    o.afterChange = [&](const std::string& method) {
        return method == "SetCaleComp" && dropped++ == 0;
    };
    TestServer srv(o);
    Screen screen(srv.port());
    const Date day = Date::today().addDays(12);
    const auto r = screen.net.call("SetCaleComp", {hostfw::CallArg::raw(addDay(day).at(0))});
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_NO_THROW(hostfw::CheckResultServ(r));
    EXPECT_EQ(dropped.load(), 1); // a repeat changes nothing: its answer is not asked about
    EXPECT_EQ(daysThere(srv, day), 1);
    EXPECT_EQ(batchesOf(srv, "SetCaleComp"), 1);
    const auto log = [&] { return srv.logLines(); };
    EXPECT_TRUE(logGets(log, "SetCaleComp operator=TESTE1 status=200 answer-dropped"));
    EXPECT_TRUE(logGets(log, "SetCaleComp operator=TESTE1 status=200 replayed"));
    EXPECT_TRUE(screen.ui.errors().empty());
}


// Two instances on one database behind HAProxy. The one that gets the change commits it and
// closes its connection without answering; the connection's second sending, on a new
// connection, is dealt to the other instance, which answers from the key's record.
TEST(IdempotentResend, ThroughTheBalancerTheOtherInstanceAnswersTheRepeat)
{
    if (hostfw::test::haproxyPath().empty())
        GTEST_SKIP() << "haproxy is not installed (scripts/setup installs it)";
    // Writing to a connection the other side has closed raises SIGPIPE, which would end the test
    // process. The setting stays for the rest of the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::atomic<int> dropped{0};
    std::atomic<int> droppedBy{0};
    // Makes one hook per instance over a shared counter, so a single answer is dropped whichever
    // instance gets the change. The number is captured by value because the parameter is gone by
    // the time the server calls the hook.
    const auto dropFirst = [&](int instance) {
        return [&, instance](const std::string& method) {
            if (method != "SetCaleComp" || dropped++ != 0)
                return false;
            droppedBy = instance;
            return true;
        };
    };
    cmpserver::ServerOptions o1;
    o1.afterChange = dropFirst(1);
    TestServer first(o1);
    std::mutex logMutex;
    std::vector<std::string> secondLog;
    cmpserver::ServerOptions o2;
    // The shared database lets either instance find the key recorded by the other. The token must
    // hold at both as well, since the sign-in, the reads and the change may each be dealt to a
    // different one.
    o2.dbUrl = first.dbUrl();
    o2.tokenSecret = TestServer::tokenSecret;
    o2.dataDir = first.dir().string();
    o2.threads = 4;
    o2.afterChange = dropFirst(2);
    o2.log = [&](const std::string& line) {
        // The server's threads write this log while the test reads it, so both sides take the
        // mutex.
        std::lock_guard lock(logMutex);
        secondLog.push_back(line);
    };
    cmpserver::HttpServer second(o2);
    // Port 0 lets the system choose; second.port() then gives the real one for the balancer's
    // configuration.
    second.start("127.0.0.1", 0);

    const int port = hostfw::test::freeLoopbackPort();
    {
        // The inner block closes the file, and so flushes it, before HAProxy is started on it.
        std::ofstream cfg(first.dir() / "haproxy.cfg");
        cfg << hostfw::test::haproxyConfig(port, first.port(), second.port());
    }
    hostfw::test::Haproxy balancer(first.dir() / "haproxy.cfg", first.dir() / "haproxy.log");
    std::string signedIn;
    // One limit for both waits: the time spent on the sign-in is taken from the time left for the
    // reads.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (signedIn.empty() && std::chrono::steady_clock::now() < deadline) {
        signedIn = token(port, TestServer::op1, TestServer::op1Password);
        if (signedIn.empty())
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(signedIn.empty()) << "no sign-in through the balancer";
    // Both instances in service: reads through the balancer reach each of them.
    const auto readsReached = [&](int instance) {
        // A read serves as the probe because it leaves the change counter and the SetCaleComp
        // lines untouched.
        if (instance == 1)
            return logHas(first.logLines(), "GetAgruFili");
        std::lock_guard lock(logMutex);
        return logHas(secondLog, "GetAgruFili");
    };
    {
        httplib::Client c("127.0.0.1", port);
        // With only one instance in service, the repeat would go back to the one that dropped the
        // answer, and the test would not show what it is for.
        while (!(readsReached(1) && readsReached(2))
               && std::chrono::steady_clock::now() < deadline) {
            c.Post("/call", {{"Authorization", "Bearer " + signedIn}},
                   callBody("GetAgruFili", json::array()), "application/json");
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(readsReached(1) && readsReached(2)) << "an instance is not in service";
    }

    Screen screen(port);
    ASSERT_FALSE(hostfw::session().token.empty());
    const Date day = Date::today().addDays(14);
    const auto r = screen.net.call("SetCaleComp", {hostfw::CallArg::raw(addDay(day).at(0))});
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_NO_THROW(hostfw::CheckResultServ(r));
    // Asked of the first instance only: the database is shared, so it shows the change whichever
    // instance committed it.
    EXPECT_EQ(daysThere(first, day), 1);
    EXPECT_EQ(batchesOf(first, "SetCaleComp"), 1);
    ASSERT_EQ(dropped.load(), 1) << "the change was not dropped";
    const int dropper = droppedBy.load();
    // Guards the subtraction below: an unset 0 would name an instance 3.
    ASSERT_TRUE(dropper == 1 || dropper == 2);
    const auto logged = [&](int instance, const std::string& text) {
        return logGets(
            [&] {
                if (instance == 1)
                    return first.logLines();
                // The returned copy is made while the lock is held, so logGets searches a vector
                // that no server thread is changing.
                std::lock_guard lock(logMutex);
                return secondLog;
            },
            text);
    };
    EXPECT_TRUE(logged(dropper, "SetCaleComp operator=TESTE1 status=200 answer-dropped"));
    // 3 - dropper is the other instance: 2 when the first dropped the answer, 1 when the second
    // did.
    EXPECT_TRUE(logged(3 - dropper, "SetCaleComp operator=TESTE1 status=200 replayed"))
        << "the repeat did not reach the other instance";
}

} // namespace
