#include "server/transport/authenticator.h"

#include "platform/db/connection_pool.h"
#include "server/transport/operators.h"
#include "server/transport/password.h"

namespace cmpserver {

namespace {

const char* const refusedText = "Operador ou senha inválidos.";

} // namespace

Authenticator::Authenticator(hostfw::db::ConnectionPool& pool, TokenSigner signer,
                             SignInThrottle::Policy throttle)
    : m_pool(pool), m_signer(std::move(signer)), m_throttle(throttle),
      // Checked against when the operator is unknown, so that the answer takes as long as
      // for a known one and does not tell which codes exist.
      m_decoyHash(hashPassword("decoy password, never matches anything typed"))
{
}

Authenticator::LoginResult Authenticator::login(const std::string& operatorCode,
                                                const std::string& password,
                                                const std::string& peer)
{
    LoginResult r;
    const std::optional<OperatorRecord> op = m_pool.read(
        [&](hostfw::db::Connection& c) { return findOperator(c, operatorCode); });
    if (op)
        r.knownOperator = op->code;
    // Codes are short; what else was typed is counted by its start, so that the throttle's
    // tables stay small whatever arrives.
    const std::string counted = operatorCode.substr(0, 32);
    const auto wait = m_throttle.waitFor(counted, peer);
    if (wait.count() > 0) {
        const auto secs = (wait.count() + 999) / 1000;
        r.status = 429;
        r.retryAfterSeconds = static_cast<int>(secs);
        r.message = "Muitas tentativas de acesso sem sucesso. Aguarde " + std::to_string(secs)
                    + (secs == 1 ? " segundo" : " segundos") + " e tente novamente.";
        return r;
    }

    const bool usable = op && op->active && !op->passwordHash.empty();
    const bool match = verifyPassword(usable ? op->passwordHash : m_decoyHash, password);
    if (!usable || !match) {
        m_throttle.failed(counted, peer);
        r.message = refusedText;
        return r;
    }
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
    if (!standing || !standing->active) {
        check.status = TokenSigner::Status::Ended;
        check.inactive = true;
    } else if (standing->generation != check.generation) {
        check.status = TokenSigner::Status::Ended;
    }
    return check.status == TokenSigner::Status::Valid;
}

} // namespace cmpserver
