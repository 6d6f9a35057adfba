/*
 * Checks that a signer accepts tokens made with its key until they expire, and refuses altered
 * ones. A token is a payload and a MAC, each in URL-safe base64 without padding, joined by a dot;
 * the tests cut, swap and rebuild these halves. Times are passed to issue and check, so expiry is
 * tested without waiting.
 */
#include "server/transport/token.h"

#include <gtest/gtest.h>
#include <sodium.h>

using cmpserver::TokenKey;
using cmpserver::TokenSigner;
using namespace std::chrono_literals;

namespace {

// One byte repeated through the key: equal fills give equal keys, different fills different ones.
TokenKey key(unsigned char fill)
{
    TokenKey k;
    k.fill(fill);
    return k;
}

// The fixed instant from which the tests count; the hand-made payload further down writes t0 + 60
// s as 1700000060.
const auto t0 = TokenSigner::Clock::time_point(1'700'000'000s);

} // namespace

TEST(TokenSigner, IssuedTokenNamesItsOperatorUntilItExpires)
{
    const TokenSigner signer(key(1), 3600s);
    const std::string token = signer.issue("ADMIN", 4, t0);
    auto c = signer.check(token, t0 + 3599s);
    EXPECT_EQ(c.status, TokenSigner::Status::Valid);
    EXPECT_EQ(c.operatorCode, "ADMIN");
    EXPECT_EQ(c.generation, 4);
    // The end is exclusive: with a life of 3600 s, second 3599 is still valid and second 3600 is
    // not.
    EXPECT_EQ(signer.check(token, t0 + 3600s).status, TokenSigner::Status::Expired);
    // An expired token gives no operator code, though its signature is right.
    EXPECT_TRUE(signer.check(token, t0 + 3600s).operatorCode.empty());
}

TEST(TokenSigner, AnotherInstanceWithTheSameKeyAcceptsTheToken)
{
    // The signers share nothing but the key bytes, so acceptance by b shows that no state of the
    // issuing one is needed.
    const TokenSigner a(key(7), 60s);
    const TokenSigner b(key(7), 60s);
    const TokenSigner other(key(8), 60s);
    const std::string token = a.issue("OPER1", 0, t0);
    EXPECT_EQ(b.check(token, t0).status, TokenSigner::Status::Valid);
    EXPECT_EQ(other.check(token, t0).status, TokenSigner::Status::Bad);
}

TEST(TokenSigner, TamperedOrMalformedTokensAreBad)
{
    const TokenSigner signer(key(3), 60s);
    const std::string token = signer.issue("OPER1", 0, t0);
    const size_t dot = token.find('.');
    ASSERT_NE(dot, std::string::npos);

    // Another operator's payload under this token's MAC.
    const std::string forged = signer.issue("ADMIN", 4, t0);
    const std::string swapped = forged.substr(0, forged.find('.')) + token.substr(dot);
    std::string flipped = token;
    // Swaps in a different letter whatever stood there. The last character would be a poor choice:
    // 32 bytes take 43 characters, and two bits of the final one belong to no byte.
    flipped[dot + 3] = flipped[dot + 3] == 'A' ? 'B' : 'A';

    // "payload only" keeps the dot and has an empty MAC; "mac only" starts with the dot and has an
    // empty payload.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"no dot", "abcdef"},
        {"payload only", token.substr(0, dot + 1)},
        {"mac only", token.substr(dot)},
        {"mac flipped", flipped},
        {"payload swapped", swapped},
        {"not base64", "!!!." + token.substr(dot + 1)},
        {"trailing junk", token + "x"},
        {"huge", std::string(4096, 'A') + "." + token.substr(dot + 1)},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const auto c = signer.check(text, t0);
        EXPECT_EQ(c.status, TokenSigner::Status::Bad);
        EXPECT_TRUE(c.operatorCode.empty());
    }
}

// A token of the form before generations ("<expiry>:<operator>"), rightly signed: it cannot
// show that the credentials are unchanged since, so it is not accepted.
TEST(TokenSigner, SignedTokenWithoutAGenerationIsBad)
{
    const TokenKey k = key(5);
    const TokenSigner signer(k, 60s);
    // The expiry is t0 + 60 s, so at t0 the token has not run out and its age cannot be the reason
    // for the refusal.
    const std::string payload = "1700000060:OPER1";
    unsigned char mac[crypto_auth_BYTES];
    crypto_auth(mac, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                k.data());
    auto b64 = [](const unsigned char* data, size_t size) {
        // The length from libsodium counts the closing NUL, so the string is cut at the first NUL
        // after encoding.
        std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                        '\0');
        sodium_bin2base64(out.data(), out.size(), data, size,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING);
        out.resize(out.find('\0'));
        return out;
    };
    const std::string old =
        b64(reinterpret_cast<const unsigned char*>(payload.data()), payload.size()) + "."
        + b64(mac, sizeof mac);
    EXPECT_EQ(signer.check(old, t0).status, TokenSigner::Status::Bad);
}

TEST(TokenSigner, TokenDoesNotCarryTheKey)
{
    const TokenSigner signer(key(0x41), 60s); // 'A' bytes
    // Three bytes 0x41 encode as "QUFB". A key copied into the payload would show that group
    // repeated wherever it began, since its run of equal bytes covers several whole triples.
    EXPECT_EQ(signer.issue("X", 0, t0).find("QUFBQUFB"), std::string::npos);
}
