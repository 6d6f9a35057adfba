// The connection URL as libpq is given it: every host, port and option kept, the password
// masked wherever the URL is shown.

#include "platform/core/errors.h"
#include "platform/db/url.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <map>
#include <string>

namespace hostfw::db {
namespace {

// What libpq itself reads from the connect string: keyword to value, the set ones only.
std::map<std::string, std::string> libpqReads(const std::string& connectString)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connectString.c_str(), &error);
    std::map<std::string, std::string> out;
    if (!options) {
        out["error"] = error ? error : "out of memory";
        PQfreemem(error);
        return out;
    }
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val)
            out[o->keyword] = o->val;
    PQconninfoFree(options);
    return out;
}

TEST(ConnectionUrlForms, LibpqGetsEveryHostPortAndOptionAndNoOneSeesThePassword)
{
    using Fields = std::map<std::string, std::string>;
    struct Case {
        const char* url;
        Fields libpq;        // what libpq reads from the connect string
        const char* shown;   // safeUrl
    };
    const Case cases[] = {
        {"postgresql://cmp:s3cret@db1:5432/cmp",
         {{"host", "db1"}, {"port", "5432"}, {"user", "cmp"}, {"password", "s3cret"},
          {"dbname", "cmp"}},
         "postgresql://cmp:***@db1:5432/cmp"},
        {"postgresql://cmp:s3cret@hostA:5432,hostB:5433/cmp?target_session_attrs=read-write",
         {{"host", "hostA,hostB"}, {"port", "5432,5433"}, {"user", "cmp"},
          {"password", "s3cret"}, {"dbname", "cmp"}, {"target_session_attrs", "read-write"}},
         "postgresql://cmp:***@hostA:5432,hostB:5433/cmp?target_session_attrs=read-write"},
        // Three hosts, one on the default port; options after the multi-host authority.
        {"postgres://cmp:p%40ss%2Cw@10.0.0.1:6432,10.0.0.2,10.0.0.3:6433/cmp"
         "?target_session_attrs=primary&connect_timeout=3&application_name=cmp%20a",
         {{"host", "10.0.0.1,10.0.0.2,10.0.0.3"}, {"port", "6432,,6433"}, {"user", "cmp"},
          {"password", "p@ss,w"}, {"dbname", "cmp"}, {"target_session_attrs", "primary"},
          {"connect_timeout", "3"}, {"application_name", "cmp a"}},
         "postgres://cmp:***@10.0.0.1:6432,10.0.0.2,10.0.0.3:6433/cmp"
         "?target_session_attrs=primary&connect_timeout=3&application_name=cmp%20a"},
        // IPv6 hosts in brackets, one of them without a port.
        {"postgresql://cmp:x@[::1]:5432,[fd00::2]/cmp?target_session_attrs=read-write",
         {{"host", "::1,fd00::2"}, {"port", "5432,"}, {"user", "cmp"}, {"password", "x"},
          {"dbname", "cmp"}, {"target_session_attrs", "read-write"}},
         "postgresql://cmp:***@[::1]:5432,[fd00::2]/cmp?target_session_attrs=read-write"},
        // Hosts without ports: none given to libpq, which uses its default for each.
        {"postgresql://cmp@hostA,hostB/cmp",
         {{"host", "hostA,hostB"}, {"user", "cmp"}, {"dbname", "cmp"}},
         "postgresql://cmp@hostA,hostB/cmp"},
        // A password given as an option is masked too.
        {"postgresql://cmp@hostA:1,hostB:2/cmp?password=s3cret&sslmode=require",
         {{"host", "hostA,hostB"}, {"port", "1,2"}, {"user", "cmp"}, {"password", "s3cret"},
          {"dbname", "cmp"}, {"sslmode", "require"}},
         "postgresql://cmp@hostA:1,hostB:2/cmp?password=***&sslmode=require"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Internal::ParsedUrl p = Internal::parseUrl(c.url);
        EXPECT_EQ(p.engine, Engine::PostgreSQL);
        EXPECT_EQ(libpqReads(p.connectString), c.libpq) << p.connectString;
        EXPECT_EQ(p.safeUrl, c.shown);
        if (const auto pw = c.libpq.find("password"); pw != c.libpq.end()) {
            EXPECT_EQ(p.password, pw->second);
            EXPECT_EQ(p.safeUrl.find(pw->second), std::string::npos);
        }
    }
}

TEST(ConnectionUrlForms, AHostListThatLibpqWouldSplitOtherwiseIsRefused)
{
    for (const char* url : {"postgresql://cmp:s3cret@hostA:54x2,hostB/cmp",
                            "postgresql://cmp:s3cret@[::1/cmp",
                            "postgresql://cmp:s3cret@[::1]x:5432/cmp",
                            "postgresql://cmp:s3cret@host%2CA:5432/cmp"}) {
        SCOPED_TRACE(url);
        try {
            Internal::parseUrl(url);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace hostfw::db
