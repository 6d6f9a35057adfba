#include "tests/server/rules_fixture.h"

#include "platform/db/db_error.h"
#include "server/transport/authenticator.h"
#include "server/transport/endpoints.h"
#include "server/transport/operators.h"
#include "server/transport/readiness.h"
#include "platform/db/schema.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;
using Internal::Request;
using Internal::Response;

const char* const unreachableText = "Banco de dados indisponível. Tente novamente em instantes.";
const char* const fullText = "Sem espaço no banco de dados. Avise o suporte.";
const char* const readOnlyText = "Banco de dados somente leitura. Avise o suporte.";
const char* const missingText = "Banco de dados não encontrado. Avise o suporte.";

// The same bytes on each call, so tokens signed in post() are accepted by the Stack's
// Authenticator.
TokenKey testKey()
{
    TokenKey k;
    k.fill(3);
    return k;
}

// The endpoints over the rules on the test's database, as the transport runs them: a
// database that fails is answered 503 with what failed, and serves again when it is back.
class DbFailures : public RulesTest {
protected:
    void SetUp() override
    {
        RulesTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so this one has to stop by
        // itself.
        if (IsSkipped())
            return;
        setOperator(*m_conn, "ADM", "Administrador", "senha");
        // The calls' tokens are made beside the server, of generation 0.
        m_conn->execute("UPDATE OPERADOR SET NRGERACAO = 0 WHERE CDOPERADOR = 'ADM'");
    }

    // The pool is declared first because the dispatcher and the authenticator are built on it;
    // members are built in this order and destroyed in reverse. Readiness is given the URL and not
    // the pool.
    struct Stack {
        // Must succeed even when the database cannot be reached: the tests build a Stack on a dead
        // URL and expect the failure in the later answers.
        explicit Stack(const std::string& url, bool readOnly = false, int size = 2)
            : pool(url, size, readOnly), dispatcher(pool),
              auth(pool, TokenSigner(testKey(), std::chrono::hours(1))),
              readiness(url, std::chrono::milliseconds(0))
        {
        }
        hostfw::db::ConnectionPool pool;
        Dispatcher dispatcher;
        Authenticator auth;
        Internal::Readiness readiness;
    };

    static Response post(Stack& s, const std::string& path, const json& body,
                         const std::string& method = "POST")
    {
        Request req;
        req.method = method;
        req.path = path;
        req.body = body.dump();
        req.peer = "127.0.0.1";
        req.authorization =
            "Bearer " + TokenSigner(testKey(), std::chrono::hours(1)).issue("ADM", 0);
        Internal::RequestLog log;
        return Internal::route({s.auth, s.dispatcher, s.readiness}, req, log);
    }
    static Response health(Stack& s, const std::string& path = "/health")
    {
        return post(s, path, json::object(), "GET");
    }
    static Response callOf(Stack& s, const std::string& method, const json& args)
    {
        return post(s, "/call", {{"object", Dispatcher::objectName}, {"method", method},
                                 {"args", args}});
    }
    static Response signIn(Stack& s)
    {
        return post(s, "/login", {{"operator", "ADM"}, {"password", "senha"}});
    }

    static void expectUnavailable(const Response& r, const std::string& text)
    {
        EXPECT_EQ(r.status, 503) << r.body;
        const json body = json::parse(r.body, nullptr, false);
        EXPECT_EQ(body.value("code", ""), "unavailable");
        EXPECT_EQ(body.value("message", ""), text);
        EXPECT_EQ(body.value("ok", true), false);
        // Only a lost link is worth trying again by itself.
        const bool retry = std::any_of(r.headers.begin(), r.headers.end(), [](const auto& h) {
            return h.first == "Retry-After" && h.second == "1";
        });
        EXPECT_EQ(retry, text == unreachableText) << text;
    }
    static void expectOk(const Response& r)
    {
        EXPECT_EQ(r.status, 200) << r.body;
        // A call says ok; a sign-in gives its token.
        const json body = json::parse(r.body, nullptr, false);
        EXPECT_TRUE(body.value("ok", false) || body.contains("token")) << r.body;
    }

    // A write of sixty months, used where a change has to fail. Its many rows also need more room
    // than the filled database has left.
    static json calculation() { return {"0001", "05", "2024-01-01", "2024-01-01", 60, "S"}; }
};

TEST_P(DbFailures, UnreachableDatabaseIsUnavailableAtSignInAndAtEveryCall)
{
    // Nothing listens on port 1 of loopback; a folder is no database file.
    Stack s(engine() == hostfw::db::Engine::SQLite
                ? "sqlite:" + std::filesystem::temp_directory_path().string()
                : "postgresql://cmp@127.0.0.1:1/cmp?connect_timeout=2");
    expectUnavailable(signIn(s), unreachableText);
    expectUnavailable(callOf(s, "GetCaleComp", {"0001", "05", "2024"}), unreachableText);
    expectUnavailable(callOf(s, "CalculaEntregas", calculation()), unreachableText);
    if (engine() != hostfw::db::Engine::SQLite)
        return;
    // A file that is not there is never created by the pool.
    Stack missing("sqlite:/nonexistent-writers-folder/x.db");
    expectUnavailable(signIn(missing), missingText);
    expectUnavailable(callOf(missing, "CalculaEntregas", calculation()), missingText);
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-writers-folder"));
}

// Readiness passes only on the exact schema version this build knows, and its message says which
// side is behind. Liveness has to stay 200 throughout.
TEST_P(DbFailures, ReadinessNeedsTheDatabaseAndItsSchemaVersionLivenessDoesNot)
{
    const int known = hostfw::db::latestSchemaVersion();
    Stack s(url());
    const Response ready = health(s);
    ASSERT_EQ(ready.status, 200) << ready.body;
    EXPECT_EQ(json::parse(ready.body).value("schema", 0), known);

    struct Case {
        const char* name;
        std::string change;
        const char* reasonHas;
    };
    // The cases build on each other, so their order matters. If the known version is 7, the first
    // adds 8, the second deletes 7 and 8 and so leaves an older schema, and the third drops the
    // table, which then counts as version 0.
    const std::vector<Case> cases = {
        {"newer schema", "INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES ("
                             + std::to_string(known + 1) + ", 'from a newer server')",
         "atualize este servidor"},
        {"older schema", "DELETE FROM SCHEMA_VERSION WHERE NRVERSAO >= " + std::to_string(known),
         "rode cmpserver init"},
        {"no version table", "DROP TABLE SCHEMA_VERSION", "versão 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Stack for each case, so no result of an earlier check can be carried over.
        Stack fresh(url());
        exec(c.change);
        const Response r = health(fresh);
        EXPECT_EQ(r.status, 503) << r.body;
        const json body = json::parse(r.body, nullptr, false);
        EXPECT_EQ(body.value("code", ""), "unavailable");
        EXPECT_NE(body.value("message", "").find(c.reasonHas), std::string::npos) << r.body;
        EXPECT_EQ(health(fresh, "/health/live").body, R"({"status":"ok"})");
    }

    Stack gone(engine() == hostfw::db::Engine::SQLite
                   ? "sqlite:/nonexistent-writers-folder/x.db"
                   : "postgresql://cmp@127.0.0.1:1/cmp?connect_timeout=2");
    const Response r = health(gone);
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_EQ(json::parse(r.body, nullptr, false).value("code", ""), "unavailable");
    EXPECT_EQ(health(gone, "/health/live").status, 200);
}

// A check never hangs on the database: a lock held elsewhere makes it answer 503 within its
// short statement timeout.
TEST_P(DbFailures, ReadinessGivesUpQuicklyOnALockedSchemaTable)
{
    if (engine() != hostfw::db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite's readers do not wait for a writer in WAL mode";
    Stack s(url());
    // Shows that the check passes before the lock, so the later 503 is due to the lock.
    ASSERT_EQ(health(s).status, 200);
    auto holder = hostfw::db::Connection::open(url());
    hostfw::db::Transaction t(*holder);
    // This mode blocks plain reads as well, which the version check needs.
    holder->executeScript("LOCK TABLE SCHEMA_VERSION IN ACCESS EXCLUSIVE MODE");
    Stack fresh(url());
    const auto start = std::chrono::steady_clock::now();
    const Response r = health(fresh);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 503) << r.body;
    // Leaves room for a slow machine, yet is short enough to show that the check did not wait for
    // the holder, which keeps its lock until the test ends.
    EXPECT_LT(took, std::chrono::seconds(3));
}

// Sign-in and reads must work in a session that may not write. Both ways of changing the calendar
// are refused, and the table must stay empty.
TEST_P(DbFailures, ReadOnlyDatabaseRefusesChangesAndStillReads)
{
    Stack s(url(), true);
    expectOk(signIn(s));
    expectOk(callOf(s, "GetCaleComp", {"0001", "05", "2024"}));
    expectUnavailable(callOf(s, "CalculaEntregas", calculation()), readOnlyText);
    expectUnavailable(callOf(s, "SetCaleComp", deltaArgs({insert("0001", "05", "2024-02-02")})),
                      readOnlyText);
    EXPECT_TRUE(snapshot().empty());
}

TEST_P(DbFailures, FullDatabaseIsUnavailableAndServesAgainWhenThereIsRoom)
{
    if (engine() != hostfw::db::Engine::SQLite)
        GTEST_SKIP() << "a PostgreSQL cluster cannot be filled up from a test";
    // One session, so the later call is bound to get the one limited below. The page limit belongs
    // to a connection, not to the file.
    Stack s(url(), false, 1);
    exec("CREATE TABLE FILLER (X BLOB)");
    {
        // The pool's one session may not grow the file past its size, and what room is left
        // in it is taken.
        auto lease = s.pool.acquire();
        // The present size becomes the maximum. FILLER was created before this, so its pages are
        // counted.
        const auto pages = lease->select("PRAGMA page_count").rows.at(0).at(0).toText();
        lease->executeScript("PRAGMA max_page_count = " + pages);
        bool full = false;
        // Fills the pages still free in the file, 2000 bytes at a time, until the insert fails.
        // The upper bound ends the loop if the limit does not take hold, and another kind of error
        // fails the test.
        for (int i = 0; i < 10000 && !full; ++i) {
            try {
                lease->execute("INSERT INTO FILLER (X) VALUES (randomblob(2000))");
            } catch (const hostfw::db::DbError& e) {
                ASSERT_EQ(e.kind(), hostfw::db::ErrorKind::DiskFull) << e.what();
                full = true;
            }
        }
        ASSERT_TRUE(full);
    }
    // The lease went back at the end of the block. Were it still held, this call would find no
    // free session.
    expectUnavailable(callOf(s, "CalculaEntregas", calculation()), fullText);
    EXPECT_TRUE(snapshot().empty());
    // The failed session was dropped; the next one may grow the file again.
    expectOk(callOf(s, "CalculaEntregas", calculation()));
    EXPECT_FALSE(snapshot().empty());
}

// A SQLite file renamed or deleted under a running server: the handles still open write into
// it and what they write is lost with it. Health and calls say the database is unavailable,
// nothing is written into the moved file, no empty one is made in its place, and the file put
// back serves again.
TEST_P(DbFailures, MovedOrDeletedFileIsUnavailableAndServesWhenPutBack)
{
    if (engine() != hostfw::db::Engine::SQLite)
        GTEST_SKIP() << "only a SQLite database is a file";
    namespace fs = std::filesystem;
    const fs::path file = url().substr(std::string("sqlite:").size());
    const fs::path aside = file.string() + ".aside";
    const auto moveAll = [](const fs::path& from, const fs::path& to) {
        for (const char* suffix : {"", "-wal", "-shm"})
            if (fs::exists(from.string() + suffix))
                fs::rename(from.string() + suffix, to.string() + suffix);
    };
    const auto rowsIn = [](const fs::path& f) {
        auto c = hostfw::db::Connection::openExisting("sqlite:" + f.string());
        return c->select("SELECT COUNT(*) FROM CALECOMP").rows.at(0).at(0).toInteger();
    };
    const json dropDay = {"0001", "05", "2024-02-02"}; // a Friday the calculation gives
    const auto expectMovedHealth = [&](Stack& s) {
        const Response r = health(s);
        EXPECT_EQ(r.status, 503) << r.body;
        const std::string reason = json::parse(r.body, nullptr, false).value("message", "");
        EXPECT_NE(reason.find("movido ou apagado"), std::string::npos) << reason;
        EXPECT_NE(reason.find(file.string()), std::string::npos) << reason;
    };

    Stack s(url(), false, 3);
    expectOk(signIn(s));
    expectOk(callOf(s, "CalculaEntregas", calculation()));
    {
        // Every connection of the pool open on the file.
        auto a = s.pool.acquire();
        auto b = s.pool.acquire();
        auto c = s.pool.acquire();
    }
    ASSERT_EQ(health(s).status, 200);
    const long long before = count("SELECT COUNT(*) FROM CALECOMP");
    ASSERT_GT(before, 0);

    {
        SCOPED_TRACE("renamed");
        moveAll(file, aside);
        expectMovedHealth(s);
        // The log line names the file; the answer says what the user may do.
        Request req;
        req.method = "POST";
        req.path = "/call";
        req.body = json{{"object", Dispatcher::objectName}, {"method", "DelCaleCompDia"},
                        {"args", dropDay}}
                       .dump();
        req.authorization =
            "Bearer " + TokenSigner(testKey(), std::chrono::hours(1)).issue("ADM", 0);
        Internal::RequestLog log;
        expectUnavailable(Internal::route({s.auth, s.dispatcher, s.readiness}, req, log),
                          unreachableText);
        EXPECT_NE(log.problem.find(file.string()), std::string::npos) << log.problem;
        expectUnavailable(callOf(s, "GetCaleComp", {"0001", "05", "2024"}), unreachableText);
        expectUnavailable(signIn(s), unreachableText);
        EXPECT_FALSE(fs::exists(file)) << "an empty database was made in its place";
        EXPECT_EQ(rowsIn(aside), before) << "written into the moved file";

        moveAll(aside, file);
        EXPECT_EQ(health(s).status, 200);
        expectOk(callOf(s, "DelCaleCompDia", dropDay));
        EXPECT_EQ(count("SELECT COUNT(*) FROM CALECOMP"), before - 1);
    }
    {
        SCOPED_TRACE("deleted");
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(file.string() + suffix);
        expectMovedHealth(s);
        expectUnavailable(callOf(s, "CalculaEntregas", calculation()), unreachableText);
        expectUnavailable(callOf(s, "GetCaleComp", {"0001", "05", "2024"}), unreachableText);
        EXPECT_FALSE(fs::exists(file)) << "an empty database was made in its place";
    }
}

// A link that dies after the lease's check, during a read: the read runs again on a new
// connection. During a change, after its BEGIN: never again (it may have reached the server).
// The read is one of several statements (GetCaleComp reads in one, done before it is judged).
TEST_P(DbFailures, LinkLostDuringAReadIsRunAgainDuringAChangeIsNot)
{
    if (engine() != hostfw::db::Engine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no link to lose";
    Stack s(url(), false, 2);
    const auto cutTheOthers = [this] {
        m_conn->select("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                       " WHERE datname = current_database() AND pid <> pg_backend_pid()");
        for (int i = 0; i < 250 && count("SELECT COUNT(*) FROM pg_stat_activity WHERE datname ="
                                         " current_database() AND pid <> pg_backend_pid()")
                                       > 0;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };

    int judged = 0;
    const auto read = s.dispatcher.callText(
        "ADM", Dispatcher::objectName, "GetPesqCaleComp", {"0001"},
        [&](const std::optional<OperatorStanding>& standing) {
            if (++judged == 1)
                cutTheOthers(); // the call's own session, in the middle of its read
            return standing.has_value();
        });
    EXPECT_TRUE(read.ok) << read.body;
    EXPECT_EQ(judged, 2);

    int attempts = 0;
    s.dispatcher.setBeforeCommit([&](hostfw::db::Connection&, int) {
        ++attempts;
        cutTheOthers();
    });
    expectUnavailable(callOf(s, "CalculaEntregas", calculation()), unreachableText);
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(snapshot().empty());

    // With a key the change runs again: had the lost COMMIT gone through, the key's record
    // would answer the second attempt instead of running it.
    attempts = 0;
    s.dispatcher.setBeforeCommit([&](hostfw::db::Connection&, int) {
        if (++attempts == 1)
            cutTheOthers();
    });
    const auto keyed = s.dispatcher.callText("ADM", Dispatcher::objectName, "CalculaEntregas",
                                             calculation(), {}, std::string("calc-1"));
    EXPECT_TRUE(keyed.ok) << keyed.body;
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(snapshot().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM CALEHIST"), 1);
}

// Sessions the server ended while idle are found when leased and replaced: nobody sees them.
TEST_P(DbFailures, LostLinksAreReplacedBeforeTheCallUsesThem)
{
    if (engine() != hostfw::db::Engine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no link to lose";
    Stack s(url());
    expectOk(signIn(s));
    expectOk(callOf(s, "GetCaleComp", {"0001", "05", "2024"}));
    {
        // Both of the pool's sessions open and idle: the second one must not be tried next.
        auto a = s.pool.acquire();
        auto b = s.pool.acquire();
    }
    const auto killed = m_conn->select(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
        " WHERE datname = current_database() AND pid <> pg_backend_pid()");
    ASSERT_FALSE(killed.rows.empty());
    // Give the server a moment to end the sessions; a call before that would still work.
    for (int i = 0; i < 100 && count("SELECT COUNT(*) FROM pg_stat_activity WHERE datname ="
                                     " current_database() AND pid <> pg_backend_pid()")
                                   > 0;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    expectOk(callOf(s, "CalculaEntregas", calculation()));
    EXPECT_FALSE(snapshot().empty());
    expectOk(signIn(s));
    expectOk(callOf(s, "GetCaleComp", {"0001", "05", "2024"}));
}


// A multi-host URL reaches libpq whole, in the pool and in the readiness check alike: a first
// host that is down is passed over, and target_session_attrs decides which server serves.
TEST_P(DbFailures, MultiHostUrlsServeFromTheHostThatTakesWrites)
{
    if (engine() != hostfw::db::Engine::PostgreSQL)
        GTEST_SKIP() << "a SQLite URL names one file";
    const std::string single = url();
    const std::size_t at = single.find('@') + 1;
    const std::string join = single.find('?') == std::string::npos ? "?" : "&";
    const std::string live = single.substr(at, single.find('/', at) - at);
    const std::string rest = single.substr(at + live.size());
    // Nothing listens on port 1 of loopback; the host that is down comes first, then last.
    const std::string hosts = single.substr(0, at) + "127.0.0.1:1," + live + rest;
    const std::string downLast = single.substr(0, at) + live + ",127.0.0.1:1" + rest;
    for (const auto& [name, list] : {std::pair{"down host first", hosts}, {"last", downLast}}) {
        SCOPED_TRACE(name); // not the URL: it holds the password
        Stack s(list + join + "target_session_attrs=read-write");
        const Response ready = health(s);
        EXPECT_EQ(ready.status, 200) << ready.body;
        expectOk(signIn(s));
        expectOk(callOf(s, "CalculaEntregas", calculation()));
        EXPECT_FALSE(snapshot().empty());
    }
    {
        // The test cluster is a primary: no host of the list is a standby.
        Stack s(hosts + join + "target_session_attrs=standby");
        EXPECT_EQ(health(s).status, 503);
        expectUnavailable(signIn(s), unreachableText);
        expectUnavailable(callOf(s, "GetCaleComp", {"0001", "05", "2024"}), unreachableText);
    }
}

} // namespace

CMPSERVER_RULES_SUITE(DbFailures);

} // namespace cmpserver::testing
