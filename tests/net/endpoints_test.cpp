// Where each request runs, as the endpoints' table and the method table decide it.
#include "server/rules/dispatcher.h"
#include "server/transport/endpoints.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace cmpserver::Internal {
namespace {

using nlohmann::json;

// The token goes behind "Bearer ", so a case that passes "cmpk_abc" sends "Bearer cmpk_abc". Path
// and body are set exactly as given, which lets a case hand over an empty verb or broken JSON; the
// other fields keep their defaults.
Request request(const std::string& verb, const std::string& path, const std::string& body = {},
                const std::string& token = "token")
{
    Request req;
    req.method = verb;
    req.path = path;
    req.body = body;
    req.authorization = "Bearer " + token;
    return req;
}

// The padding is a fourth argument, there even when empty, so a body can be made longer without a
// change of object or method: 1100 letters give a body of more than 1100 bytes that still names a
// short read.
std::string callOf(const std::string& method, const std::string& padding = {})
{
    return json{{"object", Dispatcher::objectName},
                {"method", method},
                {"args", json::array({"0001", "01", "2024", padding})}}
        .dump();
}

// Text instead of the enum value makes a failed comparison read "here" against "database". The
// switch has no default, so a compiler that checks enums can warn when a new Work has no case.
const char* name(Work w)
{
    switch (w) {
    case Work::Here:
        return "here";
    case Work::SignIn:
        return "sign-in";
    case Work::Database:
        return "database";
    case Work::Readiness:
        return "readiness";
    }
    return "?";
}

TEST(Endpoints, EachRequestRunsWhereItsEndpointAndItsMethodSay)
{
    struct Case {
        const char* what;
        Request req;
        Work apart;      // the loops hand every short read to a worker
        Work shortsHere; // the loops run the short reads themselves
    };
    // The two columns differ only for GetCaleComp and GetOrigCaleComp sent with an ordinary token
    // and a small body. The same read with a service key, or with the long padding, stays with the
    // database in both. A known path with a verb it does not serve, like an unknown path, is
    // answered here.
    const std::vector<Case> cases{
        {"sign-in", request("POST", "/login", "{}"), Work::SignIn, Work::SignIn},
        {"readiness", request("GET", "/health"), Work::Readiness, Work::Readiness},
        {"liveness", request("GET", "/health/live"), Work::Here, Work::Here},
        {"a short read", request("POST", "/call", callOf("GetCaleComp")), Work::Database,
         Work::Here},
        {"the other short read", request("POST", "/call", callOf("GetOrigCaleComp")),
         Work::Database, Work::Here},
        {"a read of all branches", request("POST", "/call", callOf("GetAgruFili")),
         Work::Database, Work::Database},
        {"a change", request("POST", "/call", callOf("SetCaleComp")), Work::Database,
         Work::Database},
        {"an unknown method", request("POST", "/call", callOf("ApagaTudo")), Work::Database,
         Work::Database},
        {"a short read by a service key",
         request("POST", "/call", callOf("GetCaleComp"), "cmpk_abc"), Work::Database,
         Work::Database},
        {"a short read past the size parsed on a loop",
         request("POST", "/call", callOf("GetCaleComp", std::string(1100, 'x'))),
         Work::Database, Work::Database},
        {"a body that is not JSON", request("POST", "/call", "{\"method\":"), Work::Database,
         Work::Database},
        {"a feed", request("GET", "/feed/0001/01.ics"), Work::Database, Work::Database},
        {"a feed's headers", request("HEAD", "/feed/0001/01.csv"), Work::Database,
         Work::Database},
        {"a feed posted to", request("POST", "/feed/0001/01.ics"), Work::Here, Work::Here},
        {"a call by GET", request("GET", "/call"), Work::Here, Work::Here},
        {"readiness by HEAD", request("HEAD", "/health"), Work::Here, Work::Here},
        {"a path of nothing", request("GET", "/nothing"), Work::Here, Work::Here},
        {"no verb", request("", "/login"), Work::Here, Work::Here},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag is the only thing that changes between the two calls: false hands the short
        // reads to a worker, true keeps them on the loop.
        EXPECT_STREQ(name(workOf(c.req, false)), name(c.apart));
        EXPECT_STREQ(name(workOf(c.req, true)), name(c.shortsHere));
    }
}

} // namespace
} // namespace cmpserver::Internal
