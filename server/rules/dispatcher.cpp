#include "server/rules/dispatcher.h"

#include "platform/data/packet_text.h"
#include "platform/db/connection_pool.h"
#include "platform/db/db_error.h"
#include "server/rules/access.h"
#include "server/rules/answer_cache.h"
#include "server/rules/calendar_answer.h"
#include "server/rules/calendar_methods.h"
#include "server/rules/call_keys.h"
#include "server/rules/change_recorder.h"
#include "server/rules/method_table.h"
#include "server/rules/trusted_answers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace cmpserver {

namespace {

using Internal::ArgKind;
using Internal::CallArgs;
using Internal::Signature;
using Internal::CallContext;
using Internal::MethodResult;

const char* kindName(ArgKind k)
{
    switch (k) {
    case ArgKind::Text:
        return "texto";
    case ArgKind::Date:
        return "data (AAAA-MM-DD)";
    case ArgKind::Integer:
        return "inteiro";
    case ArgKind::Delta:
        return "delta";
    }
    return "?";
}

bool fits(ArgKind k, const nlohmann::json& v)
{
    switch (k) {
    case ArgKind::Text:
        return v.is_string();
    case ArgKind::Date:
        return v.is_string() && Internal::parseDateArg(v.get_ref<const std::string&>());
    case ArgKind::Integer:
        if (v.is_number_unsigned())
            return v.get<unsigned long long>() <= std::numeric_limits<long long>::max();
        if (v.is_number_float()) {
            // Only where a double still holds every integer: past 2^53 the number written
            // and the number read differ (-9223372036854775809 reads as -2^63).
            const double d = v.get<double>();
            return d >= -0x1p53 && d <= 0x1p53 && d == std::trunc(d);
        }
        return v.is_number_integer();
    case ArgKind::Delta:
        return v.is_object();
    }
    return false;
}

void checkSignature(const std::string& name, const Signature& sig, const nlohmann::json& args)
{
    if (!args.is_array())
        throw BadRequest(name + ": os argumentos devem ser uma lista.");
    if (args.size() < sig.required || args.size() > sig.count)
        throw BadRequest(name + " espera "
                         + (sig.required == sig.count
                                ? std::to_string(sig.required)
                                : "de " + std::to_string(sig.required) + " a "
                                      + std::to_string(sig.count))
                         + " argumento(s), recebeu " + std::to_string(args.size()) + ".");
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].is_string() && args[i].get_ref<const std::string&>().size()
                                       > Internal::maxTextArgBytes)
            throw BadRequest(name + ": o argumento " + std::to_string(i + 1) + " passa de "
                             + std::to_string(Internal::maxTextArgBytes) + " caracteres.");
        if (!fits(sig.kinds[i], args[i]))
            throw BadRequest(name + ": o argumento " + std::to_string(i + 1) + " deve ser "
                             + kindName(sig.kinds[i]) + ".");
    }
}

// Integers may arrive as 12.0 from clients that only know doubles.
nlohmann::json normalizedArgs(const Signature& sig, const nlohmann::json& args)
{
    nlohmann::json out = args;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (sig.kinds[i] == ArgKind::Integer && out[i].is_number_float())
            out[i] = static_cast<long long>(out[i].get<double>());
    }
    return out;
}

// A short pause, different for each caller, so that the writers that collided do not
// collide again at once.
void pauseBeforeRetry(int attempt)
{
    thread_local std::minstd_rand random(std::random_device{}());
    std::uniform_int_distribution<int> ms(5, 25 * attempt);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms(random)));
}

// A refusal by the rules names its reason; the other codes are reason enough themselves.
nlohmann::json refused(const std::string& message, const std::string& code,
                       const std::string& reason)
{
    nlohmann::json answer{{"ok", false}, {"message", message}, {"code", code}};
    if (!reason.empty())
        answer["reason"] = reason;
    return answer;
}

} // namespace

// What a call came to: a refusal, an answer not to be given, or the method's answer.
struct Dispatcher::Outcome {
    bool ok = false;
    bool admitted = true;
    std::string message; // of a refusal
    std::string code;    // of a refusal
    std::string reason;  // of a refusal by the rules
    nlohmann::json args; // as they stand at the end of the call
    MethodResult data;   // from a method's run function
    std::optional<std::string> dataText; // the packet as JSON text, from an answer writer
    // The whole answer's text, when a key recorded it (or it is the recorded one).
    std::optional<std::string> body;
    bool replayed = false;

    static Outcome answered()
    {
        Outcome o;
        o.ok = true;
        return o;
    }
    static Outcome refusal(std::string message, std::string code, std::string reason = {})
    {
        Outcome o;
        o.message = std::move(message);
        o.code = std::move(code);
        o.reason = std::move(reason);
        return o;
    }
    static Outcome notAdmitted()
    {
        Outcome o;
        o.admitted = false;
        return o;
    }
    static Outcome replay(std::string recorded)
    {
        Outcome o = answered();
        o.body = std::move(recorded);
        o.replayed = true;
        return o;
    }
};

namespace {

// An ok answer as JSON text, the keys in the order a JSON object (sorted by key) dumps them.
std::string okAnswerText(const nlohmann::json& args, const std::optional<std::string>& dataText,
                         const MethodResult& data)
{
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    std::string body = "{\"args\":" + args.dump(-1, ' ', false, replace) + ",\"data\":";
    if (dataText)
        body += *dataText;
    else if (data)
        hostfw::appendPacketJson(*data, body);
    else
        body += "null";
    body += ",\"message\":\"\",\"ok\":true}";
    return body;
}

void checkCallKey(const std::optional<std::string>& key)
{
    if (key && !Internal::validCallKey(*key))
        throw BadRequest("Chave de idempotência inválida: o cabeçalho Idempotency-Key deve ter "
                         "de 1 a 64 letras sem acento, dígitos, '-' ou '_'.");
}

} // namespace

Dispatcher::Dispatcher(hostfw::db::ConnectionPool& pool, std::size_t answerCacheBytes)
    : m_pool(pool), m_answers(std::make_unique<Internal::AnswerCache>(answerCacheBytes))
{
}

Dispatcher::~Dispatcher() = default;

nlohmann::json Dispatcher::call(const std::string& operatorCode, const std::string& object,
                                const std::string& method, const nlohmann::json& args,
                                const std::optional<std::string>& idempotencyKey)
{
    Outcome o = run(operatorCode, object, method, args, {}, idempotencyKey);
    if (!o.ok)
        return refused(o.message, o.code, o.reason);
    if (o.body)
        return nlohmann::json::parse(*o.body);
    // An answer writer's text is the only form of its packet.
    if (o.dataText)
        return nlohmann::json::parse(okAnswerText(o.args, o.dataText, o.data));
    return {{"ok", true},
            {"message", ""},
            {"data", o.data ? o.data->toJson() : nlohmann::json(nullptr)},
            {"args", std::move(o.args)}};
}

Dispatcher::TextAnswer Dispatcher::callText(const std::string& operatorCode,
                                            const std::string& object,
                                            const std::string& method,
                                            const nlohmann::json& args,
                                            const Admission& admit,
                                            const std::optional<std::string>& idempotencyKey)
{
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    Outcome o = run(operatorCode, object, method, args, admit, idempotencyKey);
    TextAnswer a;
    a.ok = o.ok;
    if (!o.admitted) {
        a.admitted = false;
        return a;
    }
    if (!o.ok) {
        a.body = refused(o.message, o.code, o.reason).dump(-1, ' ', false, replace);
        return a;
    }
    a.replayed = o.replayed;
    a.body = o.body ? std::move(*o.body) : okAnswerText(o.args, o.dataText, o.data);
    return a;
}

bool Dispatcher::admitted(const std::string& operatorCode, const Admission& admit)
{
    if (!admit)
        return true;
    return m_pool.read([&](hostfw::db::Connection& c) {
        hostfw::db::Transaction tx(c, hostfw::db::Transaction::Kind::Read);
        const bool yes = admit(readOperatorStanding(c, operatorCode));
        tx.commit();
        return yes;
    });
}

Dispatcher::Outcome Dispatcher::run(const std::string& operatorCode, const std::string& object,
                                    const std::string& method, const nlohmann::json& args,
                                    const Admission& admit,
                                    const std::optional<std::string>& idempotencyKey)
{
    // A call that fails before its transaction: whoever may not call is told that first.
    const auto refusedEarly = [&](std::string message, const char* code) {
        return admitted(operatorCode, admit) ? Outcome::refusal(std::move(message), code)
                                             : Outcome::notAdmitted();
    };
    if (object != objectName)
        return refusedEarly("Objeto desconhecido: " + Internal::shownPrefix(object) + ".",
                            unknownObjectCode);
    const Internal::MethodDescriptor* const found = Internal::findMethod(method);
    if (!found)
        return refusedEarly("Método desconhecido: " + Internal::shownPrefix(method) + ".",
                            unknownMethodCode);
    const Internal::MethodDescriptor& m = *found;
    try {
        checkSignature(method, m.signature, args);
        checkCallKey(idempotencyKey);
    } catch (const BadRequest&) {
        if (!admitted(operatorCode, admit))
            return Outcome::notAdmitted();
        throw;
    }

    using Internal::Writes;
    const bool writes = m.writes != Writes::Nothing;
    // Each attempt starts from the arguments as they came: a failed one may have written
    // back into by-reference ones.
    const nlohmann::json given = normalizedArgs(m.signature, args);
    bool lostOnce = false;
    // A key counts for changes only: a read runs again at no cost.
    std::optional<Internal::CallKey> key;
    if (m.changes() && idempotencyKey)
        key = Internal::CallKey{.key = *idempotencyKey,
                                .operatorCode = operatorCode,
                                .method = method,
                                .argsHash = Internal::argumentsHash(given)};
    for (int attempt = 1;; ++attempt) {
        CallArgs callArgs(given);
        auto lease = m_pool.acquire();
        bool begun = false; // a change's BEGIN went through: its statements may follow
        try {
            Internal::AdmissionCheck admission(admit);
            CallContext ctx{.db = *lease,
                            .operatorCode = operatorCode,
                            .answers = m_answers.get(),
                            .admission = &admission,
                            .trusted = m_trusted.get()};
            const auto judgeNow = [&] {
                if (admission.pending())
                    admission.settle(readOperatorStanding(*lease, operatorCode));
            };
            // A change holds the write lock throughout (on SQLite); a read sees one snapshot
            // in all its statements, so a version read with the rights matches the rows. A
            // dry run writes like a change and is always rolled back.
            using Kind = hostfw::db::Transaction::Kind;
            // GetCaleComp's text on PostgreSQL reads each snapshot it needs in one statement,
            // so it runs without a transaction around it.
            const bool oneStatement = m.writeAnswer && !writes
                                      && Internal::runsWithoutTransaction(lease->engine());
            // An answer the connection kept and proves current needs no transaction at all.
            if (m.keptAnswer && !writes && !oneStatement) {
                std::string kept;
                if (m.keptAnswer(ctx, callArgs, kept)) {
                    Outcome o = Outcome::answered();
                    o.dataText = std::move(kept);
                    o.args = callArgs.all();
                    return o;
                }
            }
            std::optional<hostfw::db::Transaction> tx;
            if (!oneStatement)
                tx.emplace(*lease, writes ? Kind::Change : Kind::Read);
            begun = true;
            if (writes)
                judgeNow();
            // The key's row first, in this transaction: a repeat is answered from its record
            // and runs nothing; a new key's row commits with the change or not at all.
            if (key) {
                if (auto recorded = Internal::claimCallKey(*lease, *key,
                                                           std::chrono::system_clock::now()))
                    return Outcome::replay(std::move(*recorded));
            }
            // Every change is recorded as one batch of the history, in its own transaction.
            std::optional<Internal::ChangeRecorder> recorder;
            if (m.history) {
                recorder.emplace(ctx, m.history(ctx, callArgs));
                ctx.recorder = &*recorder;
            }
            Outcome o = Outcome::answered();
            try {
                if (m.writeAnswer) {
                    o.dataText.emplace();
                    m.writeAnswer(ctx, callArgs, *o.dataText);
                } else {
                    o.data = m.run(ctx, callArgs);
                }
            } catch (const Internal::Refusal&) {
                judgeNow();
                throw;
            } catch (const BadRequest&) {
                judgeNow();
                throw;
            }
            judgeNow();
            if (recorder)
                recorder->recordUnnumbered(method, callArgs.all());
            o.args = callArgs.all();
            if (m.writes == Writes::RolledBack)
                return o;
            if (key) {
                o.body = okAnswerText(o.args, o.dataText, o.data);
                Internal::recordCallAnswer(*lease, key->key, *o.body);
            }
            if (m.changes() && m_beforeCommit)
                m_beforeCommit(*lease, attempt);
            if (tx)
                tx->commit();
            // After the commit: a read that starts now sees the change, one that started
            // before does not keep what it read.
            if (m.changes() && m_trusted)
                m_trusted->forgetAll();
            return o;
        } catch (const Internal::NotAdmitted&) {
            return Outcome::notAdmitted();
        } catch (const Internal::Refusal& r) {
            return Outcome::refusal(r.message(), refusedCode, refusalReasonName(r.reason()));
        } catch (const BadRequest&) {
            throw;
        } catch (const hostfw::Error& e) {
            if (e.category() != "db")
                throw;
            // A statement failed mid-way: the session may be unusable, so it is not reused.
            lease.discard();
            const auto kind = hostfw::db::errorKind(e);
            // A lost link is seldom alone (the server restarted): the idle sessions go too.
            if (kind == hostfw::db::ErrorKind::ConnectionLost) {
                m_pool.dropIdle();
                // The link died after the lease's check. A read (or a dry run, always rolled
                // back) runs again on a new connection; a change when it failed at its BEGIN,
                // before any of its statements reached the server, or when it has a key: had
                // its COMMIT gone through, the key's record answers the new attempt.
                if (!lostOnce && (!m.changes() || !begun || key)) {
                    lostOnce = true;
                    --attempt; // not one of a busy change's attempts
                    continue;
                }
            }
            if (!writes || kind != hostfw::db::ErrorKind::Busy)
                throw;
            // Rolled back whole: another attempt on a fresh transaction is safe.
            if (attempt < maxAttempts) {
                pauseBeforeRetry(attempt);
                continue;
            }
            return Outcome::refusal(
                "O calendário está sendo alterado por outro usuário. Tente novamente.",
                busyCode);
        } catch (...) {
            lease.discard();
            throw;
        }
    }
}

void Dispatcher::trustWhileListening(const std::string& url, std::size_t maxBytes)
{
    m_trusted = std::make_unique<Internal::TrustedAnswers>(url, maxBytes);
}

std::optional<Dispatcher::TextAnswer>
Dispatcher::trustedText(const std::string& operatorCode, const std::string& object,
                        const std::string& method, const nlohmann::json& args,
                        const Admission& admit)
{
    if (!m_trusted || object != objectName || method != "GetCaleComp" || !m_trusted->trusted())
        return std::nullopt;
    const Internal::MethodDescriptor* const m = Internal::findMethod(method);
    if (!m)
        return std::nullopt;
    try {
        checkSignature(method, m->signature, args);
        const auto year = Internal::parseYear(args[2].get_ref<const std::string&>());
        if (!year)
            return std::nullopt;
        const std::string branch =
            Internal::normalizeCode(args[0].get_ref<const std::string&>(), 4, "filial");
        const std::string peri =
            Internal::normalizeCode(args[1].get_ref<const std::string&>(), 2, "periodicidade");
        const auto found = m_trusted->find(
            Internal::trustedCaleCompKey(operatorCode, branch, peri, *year), branch);
        // Only what the checked path answered ok is given here; anything else goes there.
        if (!found || (admit && !admit(found->standing)))
            return std::nullopt;
        TextAnswer a;
        a.ok = true;
        a.body = okAnswerText(normalizedArgs(m->signature, args), *found->text, std::nullopt);
        return a;
    } catch (const BadRequest&) {
        return std::nullopt;
    } catch (const Internal::Refusal&) {
        return std::nullopt;
    }
}

const Internal::TrustedAnswers* Dispatcher::trustedAnswers() const
{
    return m_trusted.get();
}

std::size_t Dispatcher::answerCacheBytes() const
{
    return m_answers->bytes();
}

void Dispatcher::setBeforeCommit(BeforeCommit hook)
{
    m_beforeCommit = std::move(hook);
}

} // namespace cmpserver
