#include "server/transport/password.h"

#include <gtest/gtest.h>
#include <sodium.h>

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

// Unknown operators are checked against the decoy: it must cost what a real hash costs (the
// same algorithm and parameters as a hash made now) and be a hash libsodium reads whole, so
// that the verify runs to its end; and no password signs in against it.
TEST(Password, DecoyCostsWhatARealHashCosts)
{
    const std::string& decoy = cmpserver::decoyPasswordHash();
    const std::string real = hashPassword("abc");
    // "$argon2id$v=19$m=...,t=...,p=...": everything before the salt.
    const auto params = [](const std::string& h) {
        std::size_t end = 0;
        for (int i = 0; i < 3 && end != std::string::npos; ++i)
            end = h.find('$', end + 1);
        return h.substr(0, end);
    };
    EXPECT_EQ(params(decoy), params(real));
    EXPECT_EQ(params(decoy).rfind("$argon2id$v=19$m=", 0), 0u);
    EXPECT_EQ(crypto_pwhash_str_needs_rehash(decoy.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                             crypto_pwhash_MEMLIMIT_INTERACTIVE),
              0);
    for (const char* typed : {"", "abc", "decoy", "senha"}) {
        SCOPED_TRACE(typed);
        EXPECT_FALSE(verifyPassword(decoy, typed));
    }
}
