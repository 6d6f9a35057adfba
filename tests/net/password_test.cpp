/*
 * Checks hashing from both sides: a stored hash must verify against its own password, and
 * verifyPassword must return false, not throw, for wrong passwords and unusable stored texts.
 */
#include "server/transport/password.h"

#include <gtest/gtest.h>

using cmpserver::hashPassword;
using cmpserver::verifyPassword;

TEST(Password, HashIsArgon2idSaltedAndVerifies)
{
    const std::string a = hashPassword("segredo forte");
    const std::string b = hashPassword("segredo forte");
    EXPECT_EQ(a.rfind("$argon2id$", 0), 0u);
    EXPECT_NE(a, b); // salted
    EXPECT_EQ(a.find("segredo"), std::string::npos);
    EXPECT_TRUE(verifyPassword(a, "segredo forte"));
    EXPECT_TRUE(verifyPassword(b, "segredo forte"));
}

TEST(Password, WrongPasswordsAndStoredTextsThatAreNoHashNeverMatch)
{
    const std::string h = hashPassword("abc");
    // Cutting four characters from h keeps a well-formed start but a short digest; {"abc", "abc"}
    // would match if the stored text were compared as plain text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {h, "abd"}, {h, ""}, {h, "abc "}, {"", ""}, {"abc", "abc"},
        {"$argon2i$v=19$m=4096,t=3,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", "abc"},
        {h.substr(0, h.size() - 4), "abc"}, {std::string(300, '$'), "abc"},
    };
    for (const auto& [stored, typed] : cases) {
        SCOPED_TRACE(stored + " / " + typed);
        EXPECT_FALSE(verifyPassword(stored, typed));
    }
}
