#pragma once

#include "server/rules/operator_standing.h"
#include "server/transport/sign_in_throttle.h"
#include "server/transport/token.h"

#include <optional>
#include <string>

namespace hostfw::db {
class Connection;
class ConnectionPool;
}

namespace cmpserver {

// Sign-in and token checks for the transport. Only active operators (IDATIVO 'S') with a
// password sign in; wrong tries are slowed by the throttle; a token lives until it expires
// or the operator's credentials change. Thread-safe.
class Authenticator {
public:
    struct LoginResult {
        int status = 401; // 200 signed in, 401 refused, 429 too many failed tries
        std::string token;
        TokenSigner::Clock::time_point expires; // of the token
        std::string message;
        // Of a 429: the whole seconds the message asks the user to wait.
        int retryAfterSeconds = 0;
        // The operator's code when one of that code exists, else empty: what a log may name
        // (a password typed into the operator field must not land there).
        std::string knownOperator;
    };

    Authenticator(hostfw::db::ConnectionPool& pool, TokenSigner signer,
                  SignInThrottle::Policy throttle = {});

    LoginResult login(const std::string& operatorCode, const std::string& password,
                      const std::string& peer);
    // A token for an operator that the embedding process has signed in by other means
    // (the host's demo mode). Refuses unknown or inactive operators like login.
    LoginResult issueFor(const std::string& operatorCode);
    // The token of a call: Valid when signed with the key, not expired, of the operator's
    // current credential generation and the operator active. The operator's row is read by
    // primary key on every call, no cache: a password set or an IDATIVO change committed
    // before the call is seen by it, on every instance. Throws when the database fails.
    TokenSigner::Check check(const std::string& token) const;
    // check() in two steps, so that a call reads the operator's row inside its own
    // transaction: the signature and expiry, without the database...
    TokenSigner::Check checkSignature(const std::string& token) const;
    // ... and then, for a Valid check, the operator's row as the call read it: Ended (with
    // `inactive`) when the operator left or the credentials changed. False if ended.
    static bool judgeStanding(const std::optional<OperatorStanding>& standing,
                              TokenSigner::Check& check);

    // A service key (service_keys.h) of a call from that peer: Valid with its operator
    // active, Inactive when the operator is not, Bad for any text that is no live key (a
    // failure the throttle counts for the peer), Throttled, without a look-up, while the
    // peer's wrong keys make it wait. A key's use is recorded at most hourly, best effort.
    // Throws when the database fails.
    struct KeyCheck {
        enum class Status { Valid, Bad, Inactive, Throttled };
        Status status = Status::Bad;
        std::string operatorCode; // Valid and Inactive
        long long keyId = 0;       // Valid and Inactive
        int retryAfterSeconds = 0; // Throttled
    };
    KeyCheck checkServiceKey(const std::string& key, const std::string& peer);

    // The feeds' keys through the same throttle: the whole seconds a key from the peer must
    // still wait (zero: check it now), and a wrong one counted.
    int feedKeyRetryAfter(const std::string& peer);
    void feedKeyFailed(const std::string& peer);

    // "Muitas tentativas de acesso sem sucesso. Aguarde N segundos e tente novamente."
    static std::string tooManyTriesText(int seconds);
    const SignInThrottle& throttle() const { return m_throttle; }

private:
    hostfw::db::ConnectionPool& m_pool;
    TokenSigner m_signer;
    SignInThrottle m_throttle;
};

} // namespace cmpserver
