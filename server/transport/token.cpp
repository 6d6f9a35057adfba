/*
 * Issues and checks sign-in tokens that carry their own expiry, generation and operator code,
 * bound together by a MAC under the signer's key. check() decodes both halves, verifies the MAC,
 * and only then parses the payload, so the fields it reads were signed with that key. The payload
 * is encoded, not encrypted. The generation is returned without being compared with anything,
 * which is left to the caller.
 */
#include "server/transport/token.h"

#include "server/transport/password.h"

#include <sodium.h>

#include <charconv>
#include <vector>

namespace cmpserver {

namespace {

constexpr int b64Variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

std::string toBase64(const unsigned char* data, size_t size)
{
    // The computed length includes the closing NUL, so the text is cut at it: 32 bytes need a
    // buffer of 44 and give 43 characters.
    std::string out(sodium_base64_encoded_len(size, b64Variant), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, b64Variant);
    out.resize(out.find('\0'));
    return out;
}

bool fromBase64(const std::string& text, std::vector<unsigned char>& out)
{
    // Decoded data is never longer than its base64 text, so this size is enough until the true
    // length is known.
    out.assign(text.size(), 0);
    if (text.empty())
        return true; // an empty vector's data() is null, which libsodium must not be given
    size_t len = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium can stop at a foreign character and still report success, so
    // `end` must also have reached the end of the text.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          b64Variant)
            != 0
        || end != text.data() + text.size())
        return false;
    out.resize(len);
    return true;
}

} // namespace

TokenSigner::TokenSigner(const TokenKey& key, std::chrono::seconds lifetime)
    : m_key(key), m_lifetime(lifetime)
{
    initSodium();
}

namespace {

// A decimal number filling [from, to) of the text.
bool number(const std::string& text, size_t from, size_t to, long long& value)
{
    if (from >= to)
        return false;
    // The number must use up the whole range: "12a" fails because parsing stops early, and a value
    // too large for long long fails through `ec`.
    auto [p, ec] = std::from_chars(text.data() + from, text.data() + to, value);
    return ec == std::errc() && p == text.data() + to;
}

} // namespace

// The payload is "<expiry in Unix seconds>:<generation>:<operator>" (an operator code has no
// colon); the token is its base64 text, a dot and the base64 of its MAC.
std::string TokenSigner::issue(const std::string& operatorCode, long long generation,
                               Clock::time_point now) const
{
    // The expiry is cut to whole seconds: issued at 1000.7 with a lifetime of 60 s, the token
    // expires at 1060.
    const auto expiry =
        std::chrono::duration_cast<std::chrono::seconds>((now + m_lifetime).time_since_epoch());
    const std::string payload = std::to_string(expiry.count()) + ":"
                                + std::to_string(generation) + ":" + operatorCode;
    const auto* bytes = reinterpret_cast<const unsigned char*>(payload.data());
    unsigned char mac[crypto_auth_BYTES];
    crypto_auth(mac, bytes, payload.size(), m_key.data());
    return toBase64(bytes, payload.size()) + "." + toBase64(mac, sizeof mac);
}

TokenSigner::Check TokenSigner::check(const std::string& token, Clock::time_point now) const
{
    Check result;
    // Bounds the work spent on decoding and the MAC for oversized input.
    if (token.size() > 512)
        return result;
    // The base64 alphabet has no dot, so a second one makes the MAC half fail to decode.
    const size_t dot = token.find('.');
    if (dot == std::string::npos)
        return result;
    std::vector<unsigned char> payload;
    std::vector<unsigned char> mac;
    // The length must be checked here, because the verification reads exactly crypto_auth_BYTES
    // from the MAC.
    if (!fromBase64(token.substr(0, dot), payload) || !fromBase64(token.substr(dot + 1), mac)
        || mac.size() != crypto_auth_BYTES)
        return result;
    if (crypto_auth_verify(mac.data(), payload.data(), payload.size(), m_key.data()) != 0)
        return result;

    const std::string text(payload.begin(), payload.end());
    const size_t colon = text.find(':');
    // A missing first colon carries npos into `second`, so one test below covers both; that test
    // also refuses an empty operator code.
    const size_t second = colon == std::string::npos ? colon : text.find(':', colon + 1);
    long long expiry = 0;
    long long generation = 0;
    if (second == std::string::npos || second + 1 >= text.size()
        || !number(text, 0, colon, expiry) || !number(text, colon + 1, second, generation))
        return result;
    const auto nowSecs =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // The expiry second itself already counts as expired.
    if (nowSecs >= expiry) {
        result.status = Status::Expired;
        return result;
    }
    result.status = Status::Valid;
    result.operatorCode = text.substr(second + 1);
    result.generation = generation;
    return result;
}

} // namespace cmpserver
