/*
 * Checks that logSafe masks secrets in a text and keeps it on one line, by exact comparison with a
 * table and a final check of the length.
 */
#include "server/transport/request_log.h"

#include <gtest/gtest.h>

namespace {

using cmpserver::Internal::logSafe;

TEST(RequestLog, ErrorTextsLoseTheirSecretsAndStayOneLine)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // A query is masked after a path or URL, while the question mark in "why? because" stays. Each
    // line break character becomes one blank, so "second\r\n" ends in two.
    const std::vector<Case> cases = {
        {"URL password", "cannot open postgresql://cmp:s3gredo@db:5432/cmp now",
         "cannot open postgresql://cmp:***@db:5432/cmp now"},
        {"URL without password", "postgresql://cmp@db/cmp", "postgresql://cmp@db/cmp"},
        {"bearer token", "header Bearer abc.def.ghi was bad", "header Bearer *** was bad"},
        {"feed path query", "GET /feed/0001.ics?key=k3y&x=1 failed",
         "GET /feed/0001.ics?*** failed"},
        {"feed URL query", "fetching \"https://h/feed/a?key=k3y\"",
         "fetching \"https://h/feed/a?***\""},
        {"a question", "why? because", "why? because"},
        {"newlines", "first\nsecond\r\n", "first second  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(logSafe(c.text), c.expected);
    }
    // Long text is cut: 5000 characters come out as 1000.
    EXPECT_EQ(logSafe(std::string(5000, 'x')).size(), 1000u);
}

} // namespace
