#pragma once

#include "platform/core/date.h"
#include "platform/data/packet.h"
#include "server/rules/operator_standing.h"
#include "server/rules/refusal_reasons.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>

#include <stdexcept>
#include <string>

namespace hostfw::db {
class Connection;
}

namespace cmpserver::Internal {

// A call the rules turn down: answered {"ok": false, "message": ..., "code": "refused",
// "reason": ...}, nothing written. Every refusal names the rule that made it.
class Refusal : public std::runtime_error {
public:
    Refusal(RefusalReason reason, const std::string& message)
        : std::runtime_error(message), m_reason(reason), m_message(message)
    {
    }
    RefusalReason reason() const { return m_reason; }
    // The whole text: what() ends at the first NUL a request may have put into it.
    const std::string& message() const { return m_message; }

private:
    RefusalReason m_reason;
    std::string m_message;
};

// What one call may carry. Past these a call is a BadRequest before any work is done, so
// that no request holds a worker or the write lock for long.
inline constexpr std::size_t maxTextArgBytes = 64 * 1024; // a list of 10,000 codes fits
inline constexpr std::size_t maxListCodes = 10000;
inline constexpr std::size_t maxDeltaChanges = 10000;

// What a method's argument must be; checked before the method runs.
enum class ArgKind { Text, Date, Integer, Delta };

// The positional arguments of one call, already checked against the method's signature.
// Methods read them by position and write back into the by-reference ones; the answer echoes
// every argument as it stands at the end of the call.
class CallArgs {
public:
    explicit CallArgs(nlohmann::json args) : m_args(std::move(args)) {}

    const std::string& text(std::size_t i) const;
    hostfw::Date date(std::size_t i) const;
    long long integer(std::size_t i) const;
    const nlohmann::json& raw(std::size_t i) const { return m_args.at(i); }

    void setText(std::size_t i, const std::string& value) { m_args.at(i) = value; }
    void setDate(std::size_t i, hostfw::Date value) { m_args.at(i) = value.iso(); }
    void setInteger(std::size_t i, long long value) { m_args.at(i) = value; }
    // How many arguments came: a method may take optional ones at the end.
    std::size_t size() const { return m_args.size(); }

    const nlohmann::json& all() const { return m_args; }

private:
    nlohmann::json m_args;
};

// Reads a date argument: "YYYY-MM-DD", or a date-time of that day as the host's date-time
// values travel ("YYYY-MM-DDTHH:MM:SS"). nullopt for anything else, impossible days included.
std::optional<hostfw::Date> parseDateArg(const std::string& text);

class AnswerCache;
class TrustedAnswers;
class ChangeRecorder;

// Thrown when the caller's standing turns out not to admit the call: nothing of it is answered.
struct NotAdmitted {};

// Whether the caller may call, judged once per call on the operator's row as the call's
// transaction sees it. A read may take the row in its first statement that reads a branch
// (one statement, one round trip, fewer); the dispatcher judges it before anything of the
// call is answered, so no answer ever goes out unjudged.
class AdmissionCheck {
public:
    using Judge = std::function<bool(const std::optional<OperatorStanding>&)>;
    explicit AdmissionCheck(Judge judge) : m_judge(std::move(judge)) {}

    bool pending() const { return m_judge && !m_settled; }
    // Throws NotAdmitted when the standing does not admit the call.
    void settle(const std::optional<OperatorStanding>& standing);

private:
    Judge m_judge; // empty: nothing to check (a caller inside the server)
    bool m_settled = false;
};

// The database session and the signed-in operator of one call.
struct CallContext {
    hostfw::db::Connection& db;
    std::string operatorCode;
    std::optional<bool> branchesRestricted{}; // read once per call
    AnswerCache* answers = nullptr;            // null: every read goes to the database
    AdmissionCheck* admission = nullptr;       // null or not pending: already judged
    ChangeRecorder* recorder = nullptr;        // set while a change is recorded
    // Set: a calendar read may leave its answer to be given again without a round trip.
    TrustedAnswers* trusted = nullptr;
};

// What a method gives: a data packet, or nothing (data null).
using MethodResult = std::optional<hostfw::DataPacket>;

} // namespace cmpserver::Internal
