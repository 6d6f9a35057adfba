// docs/protocol.md against the server: every method described, every example run, every
// error status with its documented code.
#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "platform/db/schema.h"
#include "server/rules/dispatcher.h"
#include "server/rules/method_table.h"
#include "server/transport/authenticator.h"
#include "server/transport/endpoints.h"
#include "tests/net/protocol_doc.h"
#include "tests/net/json_post.h"
#include "tests/net/test_server.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <tuple>
#include <vector>

using cmpserver::test::ProtocolDoc;
using cmpserver::test::postJson;
using cmpserver::test::TestServer;
using nlohmann::json;

namespace {

// Given to the server as its body limit, and doubled by the 413 case below to go over it.
constexpr std::size_t maxBody = 64 * 1024;

// Each test gets its own TestServer from SetUp. They need it: one test renames a table and another
// overwrites a password, which would spoil the tests after them on a shared server.
class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A page of the wrong shape throws here, so it fails each test of the fixture, not just
        // those that use the broken part.
        m_doc = ProtocolDoc::read(PROTOCOL_DOC);
        cmpserver::ServerOptions o;
        o.maxBodyBytes = maxBody;
        // The page's rows are those of a demo made on this day: another year puts the
        // weekdays and the holidays elsewhere.
        m_srv = std::make_unique<TestServer>(o, hostfw::Date(2026, 12, 18));
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_srv->port());
        m_client->set_read_timeout(30);
        // The day the demo data was made: its processing dates and calendar years.
        auto c = hostfw::db::Connection::open(m_srv->dbUrl());
        // The at() calls throw when the row is missing, so the tests stop here rather than run
        // with wrong placeholders. A DTPROC of 2026-12-18 gives YEAR 2026, NEXT_YEAR 2027 and
        // TODAY 2026-12-18.
        const hostfw::Date today =
            c->select("SELECT DTPROC FROM FILIAL WHERE CDFILIAL = '0001'").rows.at(0).at(0)
                .toDate();
        m_values = {{"YEAR", std::to_string(today.year())},
                    {"NEXT_YEAR", std::to_string(today.year() + 1)},
                    {"TODAY", today.iso()}};
    }

    httplib::Result post(const std::string& path, const std::string& body,
                         const std::string& token = {})
    {
        return postJson(*m_client, path, body, token);
    }

    // Placeholders are filled before parsing, since one outside quotes is not JSON. {{TIME}} is
    // not among the values, so it survives as text and reaches sameValue.
    json parsed(const std::string& docText)
    {
        return json::parse(cmpserver::test::substitute(docText, m_values));
    }

    ProtocolDoc m_doc;
    std::unique_ptr<TestServer> m_srv;
    // Declared after m_srv, so the client and its connection are destroyed before the server.
    std::unique_ptr<httplib::Client> m_client;
    std::map<std::string, std::string> m_values;
};

// A value of a row as the page shows it: exact, but for "{{TIME}}", which stands for the
// moment of a change (a date-time the server wrote, "YYYY-MM-DDTHH:MM:SS", with "Z" in UTC).
bool sameValue(const json& shown, const json& got)
{
    if (shown == "{{TIME}}") {
        static const std::regex time(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z?)");
        return got.is_string() && std::regex_match(got.get<std::string>(), time);
    }
    // The kind counts as well as the content: the number 1 is not equal to the text "1", though it
    // equals 1.0.
    return shown == got;
}

// The sizes are compared before the loop, so the index is valid in both rows and a row with a
// missing or extra column does not match.
bool sameRow(const json& shown, const json& got)
{
    if (!shown.is_array() || !got.is_array() || shown.size() != got.size())
        return false;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (!sameValue(shown[i], got[i]))
            return false;
    }
    return true;
}

// The answer of an example as the page shows it, against the server's. A refusal is shown
// whole. Of a carried-out call the message, the fields and the echoed arguments are exact,
// and the rows are a shortened list: each row shown is a row the server gives, in the
// server's order, and rows are shown when, and only when, the server gives some.
void expectDescribedAnswer(const json& shown, const json& request, const json& got,
                           const std::string& expectedCode)
{
    // The code is compared on its own first to give a short failure message; the whole answer then
    // covers the message and the other fields.
    if (!expectedCode.empty()) {
        EXPECT_EQ(got.value("code", ""), expectedCode);
        EXPECT_EQ(got, shown);
        return;
    }
    // A fatal assertion leaves only this helper, so the caller goes on to its next example.
    ASSERT_EQ(got.at("ok"), true) << got.value("message", "");
    EXPECT_EQ(got.at("message"), shown.at("message"));
    EXPECT_EQ(got.at("data").is_null(), shown.at("data").is_null());
    // The page may leave the echoed arguments out. Their number is checked against the request
    // either way.
    if (shown.contains("args")) {
        EXPECT_EQ(got.at("args"), shown.at("args"));
    }
    EXPECT_EQ(got.at("args").size(), request.at("args").size());
    // When just one side is null, the comparison above has already reported it; returning keeps
    // the at() calls below from throwing on a null.
    if (got.at("data").is_null() || shown.at("data").is_null())
        return;
    const json& fields = got.at("data").at("fields");
    EXPECT_EQ(fields, shown.at("data").at("fields"));
    const json& rows = got.at("data").at("rows");
    const json& shownRows = shown.at("data").at("rows");
    EXPECT_EQ(rows.empty(), shownRows.empty()) << rows.dump();
    for (const json& row : rows)
        EXPECT_EQ(row.size(), fields.size()) << row.dump();
    // The search position only moves forward, which is what checks the order. With server rows A,
    // B, C, a page showing A, C passes: A is found, the search resumes at B and finds C. A page
    // showing C, A fails, because nothing is left after C. A row shown twice needs two rows of the
    // server.
    auto next = rows.begin();
    for (const json& row : shownRows) {
        next = std::find_if(next, rows.end(), [&](const json& r) { return sameRow(row, r); });
        if (next == rows.end()) {
            ADD_FAILURE() << "the row shown " << row.dump()
                          << " is not a row the server gives, after the rows shown before it:"
                          << "\n" << rows.dump();
            return;
        }
        ++next;
    }
}

} // namespace

TEST_F(ProtocolTest, EveryMethodOfTheServerIsDescribedAndNothingElse)
{
    // The method table's names are its own, once each: the page describes each once, in
    // the table's order.
    std::vector<std::string> served;
    for (const auto& method : cmpserver::Internal::methodTable())
        served.emplace_back(method.name);
    ASSERT_FALSE(served.empty());
    // Comparing the lists as they are catches a missing or extra method, one described twice and a
    // wrong order.
    EXPECT_EQ(m_doc.methods, served);
    for (const std::string& name : m_doc.methods) {
        SCOPED_TRACE(name);
        // The heading is not enough: the example must expect success and its request must name the
        // method itself. The cheap checks come first, so other methods' requests are not parsed.
        // Whether the call really succeeds is for the next test to show.
        const bool hasExample =
            std::any_of(m_doc.examples.begin(), m_doc.examples.end(), [&](const auto& e) {
                return e.section == name && e.expectedCode.empty()
                    && parsed(e.request).value("method", "") == name;
            });
        EXPECT_TRUE(hasExample) << "no example call of " << name << " that succeeds";
    }
}

TEST_F(ProtocolTest, EveryExampleRunsWithTheDescribedAnswer)
{
    ASSERT_FALSE(m_doc.examples.empty());
    // The token comes straight from the authenticator, so the examples need no password and no
    // /login call.
    const auto demo = m_srv->server().authenticator().issueFor("DEMO");
    ASSERT_EQ(demo.status, 200);
    // All examples run on one server in the page's order, so a change made by one is seen by those
    // after it. Moving an example that writes can alter the answers expected later on the page.
    for (const auto& example : m_doc.examples) {
        SCOPED_TRACE("docs/protocol.md:" + std::to_string(example.line));
        ASSERT_FALSE(example.answer.empty()) << "an example without its answer";
        const json request = parsed(example.request);
        if (!example.section.empty()) {
            EXPECT_EQ(request.at("method"), example.section);
        }
        auto r = post("/call", request.dump(), demo.token);
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        // Refusals among the examples come with status 200 as well; what tells them apart is ok
        // and code in the body.
        EXPECT_EQ(r->status, 200) << r->body;
        expectDescribedAnswer(parsed(example.answer), request, json::parse(r->body),
                              example.expectedCode);
    }
}

TEST_F(ProtocolTest, HealthAndSignInGiveTheDescribedVersionAndExpiry)
{
    ASSERT_FALSE(m_doc.version.empty());
    EXPECT_EQ(m_doc.version, cmpserver::Internal::protocolVersion);
    auto health = m_client->Get("/health");
    ASSERT_TRUE(health);
    // The objects are compared whole, so a field added to the health answer fails here until the
    // expectation is changed with it.
    EXPECT_EQ(json::parse(health->body), json({{"status", "ok"}, {"protocol", m_doc.version},
                                               {"schema", hostfw::db::latestSchemaVersion()}}));
    auto live = m_client->Get("/health/live");
    ASSERT_TRUE(live);
    EXPECT_EQ(json::parse(live->body), json({{"status", "ok"}}));

    // Taken before the request so that the moment of issue lies between this time and the one read
    // at the end. The expiry must then fall between the two plus the lifetime, with one second of
    // slack below for an expiry in whole seconds.
    const std::time_t before = std::time(nullptr);
    auto r = post("/login",
                  json{{"operator", TestServer::op1}, {"password", TestServer::op1Password}}
                      .dump());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json login = json::parse(r->body);
    EXPECT_EQ(login.at("protocol"), m_doc.version);
    std::tm tm{};
    const std::string expires = login.at("expires").get<std::string>();
    // strptime succeeds even when text follows the part it read. The length rules that out: ten
    // characters of date, the T, eight of time and the Z make 20.
    ASSERT_EQ(expires.size(), 20u) << expires;
    ASSERT_NE(strptime(expires.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm), nullptr) << expires;
    const auto lifetime = cmpserver::ServerOptions().tokenLifetime.count();
    // timegm reads the fields as UTC, as the Z says; mktime would shift them by the local time
    // zone.
    EXPECT_GE(timegm(&tm), before + lifetime - 1);
    EXPECT_LE(timegm(&tm), std::time(nullptr) + lifetime);
}

TEST_F(ProtocolTest, EveryErrorStatusCarriesItsDocumentedCode)
{
    // The list is compared with the page in both directions, so a status added to or dropped from
    // the table needs a change here. The loop checks each documented code against errorCode
    // without making a request.
    const std::set<int> statuses{400, 401, 403, 404, 413, 422, 429, 431, 500, 503};
    std::set<int> documented;
    for (const auto& [status, code] : m_doc.errorCodes) {
        documented.insert(status);
        EXPECT_EQ(cmpserver::Internal::errorCode(status), code) << status;
    }
    EXPECT_EQ(documented, statuses);

    const std::string token = m_srv->server().authenticator().issueFor("DEMO").token;
    const auto call = [&](const json& args) {
        return post("/call",
                    json{{"object", cmpserver::Dispatcher::objectName}, {"method", "GetFilial"},
                         {"args", args}}
                        .dump(),
                    token);
    };
    const auto wrongSignIn = [&] {
        return post("/login", json{{"operator", TestServer::op2}, {"password", "x"}}.dump());
    };
    // The cases run in this order on one server, and the order matters. The wrong password comes
    // before the case that uses up the allowed failures, or it would get 429 instead of 401. The
    // renamed table comes last, because each later GetFilial would fail with 500.
    const std::vector<std::tuple<const char*, int, std::function<httplib::Result()>>> cases = {
        {"login not json", 400, [&] { return post("/login", "{"); }},
        {"login without password", 400, [&] { return post("/login", R"({"operator":"X"})"); }},
        {"call without args", 400,
         [&] { return post("/call", R"({"object":"Cmp01100.rdmCaleComp","method":"x"})",
                           token); }},
        {"too many arguments", 400, [&] { return call({"DEMO", "DEMO"}); }},
        {"number for text", 400, [&] { return call({1}); }},
        {"wrong password", 401, wrongSignIn},
        {"call without token", 401, [&] { return post("/call", "{}"); }},
        {"call with a forged token", 401, [&] { return post("/call", "{}", "abc.def"); }},
        {"no such path", 404, [&] { return m_client->Get("/nada"); }},
        {"no GET of /call", 404, [&] { return m_client->Get("/call"); }},
        {"body over the limit", 413, [&] { return call({std::string(2 * maxBody, 'x')}); }},
        {"a key used for another call", 422,
         [&] {
             // Both calls carry the same Idempotency-Key and differ only in the delivery day, so
             // the second is another call under a used key.
             const auto keyed = [&](const std::string& day) {
                 const json delta{
                     {"fields", {{{"name", "CDFILIAL"}, {"type", "string"}, {"size", 4}},
                                 {{"name", "CDPERIENTR"}, {"type", "string"}, {"size", 2}},
                                 {{"name", "DTENTREGA"}, {"type", "date"}}}},
                     {"changes", {{{"op", "insert"}, {"row", {"0003", "05", day}}}}}};
                 return m_client->Post(
                     "/call",
                     {{"Authorization", "Bearer " + token}, {"Idempotency-Key", "chave-1"}},
                     json{{"object", cmpserver::Dispatcher::objectName},
                          {"method", "SetCaleComp"},
                          {"args", json::array({delta})}}
                         .dump(),
                     "application/json");
             };
             // The first call must succeed, since it is the one that ties the key to its content.
             // The days lie 30 and 31 days ahead of the real today, not of the demo's fixed date.
             const auto first = keyed(hostfw::Date::today().addDays(30).iso());
             EXPECT_TRUE(first && first->status == 200);
             return keyed(hostfw::Date::today().addDays(31).iso());
         }},
        {"headers over the limit", 431,
         [&] {
             return m_client->Get("/health", {{"X-Padding", std::string(64 * 1024, 'x')}});
         }},
        {"failed sign-ins", 429,
         [&] {
             // The loop stops at the first 429, or when no answer comes, and one last try follows
             // after eight failures. The test thus does not fix the exact limit, only that it is
             // reached within nine tries here, after the one failure of the "wrong password" case.
             for (int i = 0; i < 8; ++i) {
                 auto r = wrongSignIn();
                 if (!r || r->status == 429)
                     return r;
             }
             return wrongSignIn();
         }},
        {"a broken database", 500,
         [&] {
             m_srv->execute("ALTER TABLE FILIAL RENAME TO FILIAL_GONE");
             return call({"DEMO"});
         }},
    };
    for (const auto& [name, status, send] : cases) {
        SCOPED_TRACE(name);
        auto r = send();
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        EXPECT_EQ(r->status, status);
        // Parsing without exceptions turns a body that is not JSON into a value that is no object,
        // so the next line fails with the body shown instead of throwing.
        const json body = json::parse(r->body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << r->body;
        // The defaults are chosen to fail: a missing ok reads as true, a missing message or code
        // as empty text.
        EXPECT_EQ(body.value("ok", true), false) << r->body;
        EXPECT_FALSE(body.value("message", "").empty()) << r->body;
        EXPECT_EQ(body.value("code", ""), m_doc.errorCodes[status]) << r->body;
    }
}

// A token that a new password has ended: 401 with the code the table lists beside
// `unauthorized` and the message Calling a method quotes.
TEST_F(ProtocolTest, AnEndedSessionCarriesItsDocumentedCode)
{
    // The token must be issued before the password changes, as it is the change that ends it. The
    // new value is no password hash, which does not matter because the test never signs in again.
    const std::string token = m_srv->server().authenticator().issueFor(TestServer::op1).token;
    m_srv->execute("UPDATE OPERADOR SET DSSENHA = 'outra' WHERE CDOPERADOR = 'TESTE1'");
    auto r = post("/call",
                  json{{"object", cmpserver::Dispatcher::objectName}, {"method", "GetAgruFili"},
                       {"args", json::array()}}
                      .dump(),
                  token);
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 401);
    const json body = json::parse(r->body, nullptr, false);
    // errorCodes keeps only the first code of a row, so the whole list of the 401 row is searched
    // here. The exact code is checked separately, since another code of that row would pass this
    // search.
    const auto& codes = m_doc.statusCodes[401];
    EXPECT_NE(std::find(codes.begin(), codes.end(), body.value("code", "")), codes.end())
        << r->body;
    EXPECT_EQ(body.value("code", ""), "session_ended");
    EXPECT_EQ(body.value("message", ""), "Sua senha ou seu acesso ao sistema foi alterado e "
                                         "esta sessão foi encerrada. Entre no sistema "
                                         "novamente.");
}
