#pragma once

#include "platform/core/errors.h"
#include "server/rules/operator_standing.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hostfw::db {
class Connection;
class ConnectionPool;
}

namespace cmpserver {

namespace Internal {
class AnswerCache;
class TrustedAnswers;
}

// A request the transport must answer with 400: wrong argument count or types, impossible
// dates, malformed code lists.
class BadRequest : public hostfw::Error {
public:
    explicit BadRequest(const std::string& message) : hostfw::Error("request", message) {}
};

// The object "Cmp01100.rdmCaleComp": checks each call's arguments against the method's
// signature, runs the method's rules on a pooled connection in one transaction, and answers
// {"ok": true, "message": "", "data": <packet or null>, "args": [...]} or
// {"ok": false, "message": "<Portuguese text>", "code": "<refusal code>"}, the code one of
// the refusal codes below. Unknown object or method: ok false. Thread-safe: each call leases
// its own connection. Reads run in one read transaction each; the answers of the calendar
// reads that depend only on versioned rows (GetCaleComp) are kept in an answer cache of at
// most answerCacheBytes (0: none), checked on every call against the branch's version read
// with the operator's rights, so they stay exact beside other servers on the same database.
class Dispatcher {
public:
    explicit Dispatcher(hostfw::db::ConnectionPool& pool, std::size_t answerCacheBytes = 0);
    ~Dispatcher();

    // operatorCode is the signed-in operator (from the token). Throws BadRequest for arguments
    // that do not fit the signature (or a malformed key); every refusal by the rules is an
    // ok-false answer.
    //
    // idempotencyKey, the client's key of the call (1 to 64 of [A-Za-z0-9_-]): a change
    // records it with the operator, the method, its arguments' hash and its answer in its own
    // transaction (call_keys.h); the same call with the same key is then answered from that
    // record without running again, and the key with another call throws KeyReused. A refusal
    // records nothing (nothing was applied). Reads ignore the key.
    nlohmann::json call(const std::string& operatorCode, const std::string& object,
                        const std::string& method, const nlohmann::json& args,
                        const std::optional<std::string>& idempotencyKey = std::nullopt);

    // The same answer as the JSON text the transport sends (call's answer dumped with
    // invalid UTF-8 replaced), written without building the packet's JSON tree.
    // `admit`, when given, judges the operator's row as the call's own transaction reads it
    // (the same snapshot, no second lease): false and the call's answer is not admitted, and
    // nothing it did is kept. A change is judged before it writes; a read in its first
    // statement that reads a branch, or else before it answers. The transport checks there
    // that the caller's session still stands.
    using Admission = std::function<bool(const std::optional<OperatorStanding>&)>;
    struct TextAnswer {
        bool ok = false;
        bool admitted = true;
        bool replayed = false; // the recorded answer of an earlier call with the same key
        std::string body; // empty when not admitted
    };
    TextAnswer callText(const std::string& operatorCode, const std::string& object,
                        const std::string& method, const nlohmann::json& args,
                        const Admission& admit = {},
                        const std::optional<std::string>& idempotencyKey = std::nullopt);

    // Answers GetCaleComp without a round trip, from what the checked path answered this
    // operator, while a session on `url` LISTENs on the database's notices of changes (at
    // most maxBytes of answers; see trusted_answers.h). Call before calls begin.
    void trustWhileListening(const std::string& url, std::size_t maxBytes);
    // The call's answer when it can be given so, with `admit` judging the operator's row as
    // it was read with that answer; nullopt: the call takes callText.
    std::optional<TextAnswer> trustedText(const std::string& operatorCode,
                                          const std::string& object, const std::string& method,
                                          const nlohmann::json& args, const Admission& admit);
    const Internal::TrustedAnswers* trustedAnswers() const;

    // What the answer cache holds now, in its own reckoning.
    std::size_t answerCacheBytes() const;
    const Internal::AnswerCache& answerCache() const { return *m_answers; }

    static constexpr const char* objectName = "Cmp01100.rdmCaleComp";
    // The methods themselves (signature, where they run, what they write, their history
    // scope and refusal reasons) are the table of method_table.h.

    // The stable codes of an ok-false answer: the rules turned the call down, the object or
    // the method is not known, another call holds the calendar (try again).
    static constexpr const char* refusedCode = "refused";
    static constexpr const char* unknownObjectCode = "unknown_object";
    static constexpr const char* unknownMethodCode = "unknown_method";
    static constexpr const char* busyCode = "busy";

    // A change that meets a busy database (another writer's lock past the timeout, a
    // serialization failure, a deadlock) is tried this many times in all, each on a fresh
    // transaction, before the busy refusal.
    static constexpr int maxAttempts = 3;

    // Runs inside a change's transaction after the method and before the commit, with the
    // attempt's number from 1; what it throws fails that attempt as a method's error would.
    // For tests of what happens at that moment; set before calls begin.
    using BeforeCommit = std::function<void(hostfw::db::Connection&, int attempt)>;
    void setBeforeCommit(BeforeCommit hook);

private:
    struct Outcome;
    Outcome run(const std::string& operatorCode, const std::string& object,
                const std::string& method, const nlohmann::json& args, const Admission& admit,
                const std::optional<std::string>& idempotencyKey);
    // The admission of a call that fails before its transaction begins.
    bool admitted(const std::string& operatorCode, const Admission& admit);

    hostfw::db::ConnectionPool& m_pool;
    std::unique_ptr<Internal::AnswerCache> m_answers;
    std::unique_ptr<Internal::TrustedAnswers> m_trusted;
    BeforeCommit m_beforeCommit;
};

} // namespace cmpserver
