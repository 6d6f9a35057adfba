/*
 * Runs parseBounded over a table of texts under small limits and checks that it gives either a
 * usable document and an empty error, or a discarded document whose error names the limit passed
 * or the malformed text.
 */
#include "server/transport/json_body.h"

#include <gtest/gtest.h>

using cmpserver::Internal::JsonLimits;
using cmpserver::Internal::parseBounded;

namespace {

std::string nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

std::string nestedObjects(std::size_t depth)
{
    std::string s;
    for (std::size_t i = 0; i < depth; ++i)
        s += "{\"a\":";
    return s + "1" + std::string(depth, '}');
}

// An array of n ones: n + 1 values.
std::string ones(std::size_t n)
{
    std::string s = "[1";
    for (std::size_t i = 1; i < n; ++i)
        s += ",1";
    return s + "]";
}

} // namespace

TEST(JsonBody, DocumentsWithinTheLimitsParseAndOthersSayWhy)
{
    // At most 8 levels and 20 values. ones(19) is 19 numbers plus their array, exactly 20;
    // ones(20) makes 21 and is refused. nestedObjects(9) stays under 20 values, so only its depth
    // can refuse it.
    const JsonLimits limits{8, 20};
    struct Case {
        const char* name;
        std::string text;
        const char* error; // empty: parses
    };
    const std::vector<Case> cases{
        {"at the depth limit", nested(8), ""},
        {"one level past it", nested(9), "níveis"},
        {"far past it", nested(100000), "níveis"},
        {"objects count as levels", nestedObjects(9), "níveis"},
        {"at the value limit", ones(19), ""},
        {"past the value limit", ones(20), "valores"},
        {"malformed", "{\"a\": ", "malformada"},
        {"empty", "", "malformada"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto j = parseBounded(c.text, error, limits);
        if (*c.error == '\0') {
            EXPECT_FALSE(j.is_discarded()) << error;
            EXPECT_TRUE(error.empty()) << error;
        } else {
            EXPECT_TRUE(j.is_discarded());
            // Only a fragment is matched, so the rest of the wording is free to change.
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}
