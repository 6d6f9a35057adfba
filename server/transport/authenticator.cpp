/*
 * Decides who may call: passwords are exchanged for signed tokens, and tokens and service keys are
 * checked against rows read through the pool. A token carries the operator's credential
 * generation, which judgeStanding() compares with the row, so changing the generation ends the
 * tokens issued before. Passwords, service keys and feed keys share one throttle, which is asked
 * before a secret is checked and told of each failure; the key kinds keep their counts apart by
 * name.
 */
#include "server/transport/authenticator.h"

#include "platform/db/connection_pool.h"
#include "server/transport/operators.h"
#include "server/transport/password.h"
#include "server/transport/service_keys.h"

namespace cmpserver {

namespace {

const char* const refusedText = "Operador ou senha inválidos.";
// The throttle's names of the kinds of keys.
const char* const serviceKeyKind = "service key";
const char* const feedKeyKind = "feed key";

// Rounds up, so that nobody is told to return too early: 1 ms and 1000 ms give 1, 1001 ms gives 2.
// Zero stays 0, which feedKeyRetryAfter() needs to mean no wait.
int wholeSeconds(std::chrono::milliseconds wait)
{
    return static_cast<int>((wait.count() + 999) / 1000);
}

} // namespace

Authenticator::Authenticator(hostfw::db::ConnectionPool& pool, TokenSigner signer,
                             SignInThrottle::Policy throttle)
    : m_pool(pool), m_signer(std::move(signer)), m_throttle(throttle)
{
}

Authenticator::LoginResult Authenticator::login(const std::string& operatorCode,
                                                const std::string& password,
                                                const std::string& peer)
{
    LoginResult r;
    const std::optional<OperatorRecord> op = m_pool.read(
        [&](hostfw::db::Connection& c) { return findOperator(c, operatorCode); });
    // Set before any refusal, so that a throttled or failed sign-in can still be logged by
    // operator.
    if (op)
        r.knownOperator = op->code;
    // Codes are short; what else was typed is counted by its start, so that the throttle's
    // tables stay small whatever arrives.
    const std::string counted = operatorCode.substr(0, 32);
    // Asked before the hash is computed, so a caller who must wait costs no hashing, even with the
    // right password.
    const auto wait = m_throttle.waitFor(counted, peer);
    if (wait.count() > 0) {
        r.status = 429;
        r.retryAfterSeconds = wholeSeconds(wait);
        r.message = tooManyTriesText(r.retryAfterSeconds);
        return r;
    }

    // An unknown, inactive or passwordless operator is still checked against a decoy hash. The
    // work and the message are then the same as for a wrong password, and neither tells which
    // codes exist.
    const bool usable = op && op->active && !op->passwordHash.empty();
    const bool match = verifyPassword(usable ? op->passwordHash : decoyPasswordHash(), password);
    if (!usable || !match) {
        m_throttle.failed(counted, peer);
        r.message = refusedText;
        return r;
    }
    // Uses the same shortened code as waitFor() and failed(), so all three speak of the same
    // entry.
    m_throttle.succeeded(counted, peer);
    r.status = 200;
    const auto now = TokenSigner::Clock::now();
    r.token = m_signer.issue(op->code, op->generation, now);
    r.expires = now + m_signer.lifetime();
    return r;
}

Authenticator::LoginResult Authenticator::issueFor(const std::string& operatorCode)
{
    LoginResult r;
    const std::optional<OperatorRecord> op = m_pool.read(
        [&](hostfw::db::Connection& c) { return findOperator(c, operatorCode); });
    // No password and no throttle here: the caller vouches for the operator. A refusal keeps the
    // default status 401.
    if (!op || !op->active) {
        r.message = refusedText;
        return r;
    }
    r.status = 200;
    const auto now = TokenSigner::Clock::now();
    r.token = m_signer.issue(op->code, op->generation, now);
    r.expires = now + m_signer.lifetime();
    return r;
}

TokenSigner::Check Authenticator::check(const std::string& token) const
{
    TokenSigner::Check c = checkSignature(token);
    // Only a token with a good signature and time costs a database read.
    if (c.status == TokenSigner::Status::Valid) {
        judgeStanding(m_pool.read([&](hostfw::db::Connection& conn) {
                          return readOperatorStanding(conn, c.operatorCode);
                      }),
                      c);
    }
    return c;
}

TokenSigner::Check Authenticator::checkSignature(const std::string& token) const
{
    return m_signer.check(token);
}

bool Authenticator::judgeStanding(const std::optional<OperatorStanding>& standing,
                                  TokenSigner::Check& check)
{
    // A missing row counts as inactive. A generation mismatch, such as 3 in the token and 4 in the
    // row, ends the token but leaves `inactive` as it was, so the two causes can be told apart.
    if (!standing || !standing->active) {
        check.status = TokenSigner::Status::Ended;
        check.inactive = true;
    } else if (standing->generation != check.generation) {
        check.status = TokenSigner::Status::Ended;
    }
    return check.status == TokenSigner::Status::Valid;
}

Authenticator::KeyCheck Authenticator::checkServiceKey(const std::string& key,
                                                       const std::string& peer)
{
    KeyCheck r;
    if (const auto wait = m_throttle.keyWaitFor(serviceKeyKind, peer); wait.count() > 0) {
        r.status = KeyCheck::Status::Throttled;
        r.retryAfterSeconds = wholeSeconds(wait);
        return r;
    }
    const auto found =
        m_pool.read([&](hostfw::db::Connection& c) { return findServiceKey(c, key); });
    // The result keeps its default status, Bad.
    if (!found) {
        m_throttle.keyFailed(serviceKeyKind, peer);
        return r;
    }
    // Filled in before the operator is judged, so an Inactive result names its operator and key
    // too. That case is not counted as a failure, because the key itself was right.
    r.operatorCode = found->operatorCode;
    r.keyId = found->id;
    if (!found->operatorActive) {
        r.status = KeyCheck::Status::Inactive;
        return r;
    }
    r.status = KeyCheck::Status::Valid;
    if (found->stale) {
        // Only for the administrator's list: a database that takes no writes now (busy,
        // read-only) must not fail the call, and the next call records it.
        try {
            // The result is already Valid. The inner handler discards the lease whatever was
            // thrown, so that a connection whose write failed is not used again; the outer one
            // then absorbs the exception.
            auto lease = m_pool.acquire();
            try {
                recordServiceKeyUse(*lease, found->id);
            } catch (...) {
                lease.discard();
                throw;
            }
        } catch (const std::exception&) {
        }
    }
    return r;
}

int Authenticator::feedKeyRetryAfter(const std::string& peer)
{
    return wholeSeconds(m_throttle.keyWaitFor(feedKeyKind, peer));
}

void Authenticator::feedKeyFailed(const std::string& peer)
{
    m_throttle.keyFailed(feedKeyKind, peer);
}

std::string Authenticator::tooManyTriesText(int seconds)
{
    return "Muitas tentativas de acesso sem sucesso. Aguarde " + std::to_string(seconds)
           + (seconds == 1 ? " segundo" : " segundos") + " e tente novamente.";
}

} // namespace cmpserver
