#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace cmpserver {

// A key for signing sign-in tokens (HMAC-SHA-512-256, libsodium crypto_auth).
using TokenKey = std::array<unsigned char, 32>;

// Issues and checks sign-in tokens: the operator, the operator's credential generation
// (OPERADOR.NRGERACAO when the token was issued) and the expiry, signed with the key. Any
// server instance holding the same key accepts the tokens of the others, so they can stand
// behind one load balancer. Stateless and thread-safe.
class TokenSigner {
public:
    using Clock = std::chrono::system_clock;

    // Ended is never the signer's: Authenticator::check gives it for a signed token of an
    // operator whose credentials changed since (a new password, deactivation, removal).
    enum class Status { Valid, Bad, Expired, Ended };
    struct Check {
        Status status = Status::Bad;
        std::string operatorCode; // set when Valid (and Ended)
        long long generation = 0; // set when Valid
        bool inactive = false;    // Ended because the operator is not active (or gone)
    };

    TokenSigner(const TokenKey& key, std::chrono::seconds lifetime);

    std::string issue(const std::string& operatorCode, long long generation,
                      Clock::time_point now = Clock::now()) const;
    // Valid means signed by this key and not expired; whether the generation is still the
    // operator's is the caller's to check. A token without a generation (issued before
    // generations existed) is Bad.
    Check check(const std::string& token, Clock::time_point now = Clock::now()) const;

    std::chrono::seconds lifetime() const { return m_lifetime; }

private:
    TokenKey m_key;
    std::chrono::seconds m_lifetime;
};

} // namespace cmpserver
