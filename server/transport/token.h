#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace cmpserver {

// A key for signing sign-in tokens (HMAC-SHA-512-256, libsodium crypto_auth).
using TokenKey = std::array<unsigned char, 32>;

// Issues and checks sign-in tokens: the operator and the expiry, signed with the key. Any
// server instance holding the same key accepts the tokens of the others, so they can stand
// behind one load balancer. Stateless and thread-safe.
class TokenSigner {
public:
    using Clock = std::chrono::system_clock;

    enum class Status { Valid, Bad, Expired };
    struct Check {
        Status status = Status::Bad;
        std::string operatorCode; // set when Valid
    };

    TokenSigner(const TokenKey& key, std::chrono::seconds lifetime);

    std::string issue(const std::string& operatorCode, Clock::time_point now = Clock::now()) const;
    Check check(const std::string& token, Clock::time_point now = Clock::now()) const;

    std::chrono::seconds lifetime() const { return m_lifetime; }

private:
    TokenKey m_key;
    std::chrono::seconds m_lifetime;
};

} // namespace cmpserver
