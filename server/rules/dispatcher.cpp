#include "server/rules/dispatcher.h"

#include "platform/data/packet_text.h"
#include "platform/db/connection_pool.h"
#include "platform/db/db_error.h"
#include "server/rules/access.h"
#include "server/rules/answer_cache.h"
#include "server/rules/branch_methods.h"
#include "server/rules/calculate_method.h"
#include "server/rules/calendar_answer.h"
#include "server/rules/calendar_methods.h"
#include "server/rules/call_keys.h"
#include "server/rules/change_recorder.h"
#include "server/rules/export_methods.h"
#include "server/rules/export_preview.h"
#include "server/rules/history_methods.h"
#include "server/rules/method_scopes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace cmpserver {

namespace {

using Internal::ArgKind;
using Internal::CallArgs;
using Internal::CallContext;
using Internal::MethodResult;

struct Method {
    std::vector<ArgKind> signature;
    MethodResult (*run)(CallContext&, CallArgs&);
    bool changes = false; // runs in a transaction that commits
    // Writes the packet's JSON text itself (the answer of callText), when that pays.
    void (*text)(CallContext&, CallArgs&, std::string&) = nullptr;
    bool dryRun = false;  // runs in a transaction that is always rolled back
    // A read of one branch's calendar, bounded by a year: short enough to run where the
    // request arrives instead of being handed to a worker and back.
    bool shortRead = false;
    // The arguments a call must give; those after them in the signature may be left out.
    std::size_t required = std::numeric_limits<std::size_t>::max();
};

const std::map<std::string, Method>& methods()
{
    constexpr ArgKind T = ArgKind::Text;
    constexpr ArgKind D = ArgKind::Date;
    constexpr ArgKind I = ArgKind::Integer;
    static const std::map<std::string, Method> table{
        {"GetCaleComp",
         {{T, T, T}, &Internal::getCaleComp, false, &Internal::getCaleCompText, false, true}},
        {"GetPesqCaleComp", {{T}, &Internal::getPesqCaleComp}},
        {"GetOrigCaleComp", {{T, T, T}, &Internal::getOrigCaleComp, false, nullptr, false, true}},
        {"SetCaleComp", {{ArgKind::Delta}, &Internal::setCaleComp, true}},
        {"DelCaleCompDia", {{T, T, D}, &Internal::delCaleCompDia, true}},
        {"DelCaleCompMes", {{T, T, D, T}, &Internal::delCaleCompMes, true}},
        {"DelCaleCompAno", {{T, T, D, T}, &Internal::delCaleCompAno, true}},
        {"CalculaEntregas", {{T, T, D, D, I, T}, &Internal::calculaEntregas, true}},
        {"GetAgruFili", {{}, &Internal::getAgruFili}},
        {"GetFiliAgrupFili", {{T, T}, &Internal::getFiliAgrupFili}},
        {"GetFilial", {{T}, &Internal::getFilial}},
        {"GetFilialProc", {{T}, &Internal::getFilialProc}},
        {"GetPeriEntr", {{}, &Internal::getPeriEntr}},
        {"GetCaleCompExp", {{T, T}, &Internal::getCaleCompExp}},
        {"GetFiliAgrupFiliOper", {{T, T}, &Internal::getFiliAgrupFiliOper}},
        {"GetVerifica", {{T, T, D, D}, &Internal::getVerifica}},
        {"SetExporta", {{T, T, T, T, D, D, T, T}, &Internal::setExporta, true}},
        {"GetPrevExporta", {{T, T, T, T, D, D, T, T}, &Internal::getPrevExporta, false, nullptr, true}},
        {"GetHistCaleComp",
         {{T, T, I, I}, &Internal::getHistCaleComp, false, nullptr, false, false, 2}},
        {"DesfazCaleComp", {{I}, &Internal::desfazCaleComp, true}},
    };
    return table;
}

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

void checkSignature(const std::string& name, const Method& m, const nlohmann::json& args)
{
    if (!args.is_array())
        throw BadRequest(name + ": os argumentos devem ser uma lista.");
    const std::size_t required = std::min(m.required, m.signature.size());
    if (args.size() < required || args.size() > m.signature.size())
        throw BadRequest(name + " espera "
                         + (required == m.signature.size()
                                ? std::to_string(required)
                                : "de " + std::to_string(required) + " a "
                                      + std::to_string(m.signature.size()))
                         + " argumento(s), recebeu " + std::to_string(args.size()) + ".");
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].is_string() && args[i].get_ref<const std::string&>().size()
                                       > Internal::maxTextArgBytes)
            throw BadRequest(name + ": o argumento " + std::to_string(i + 1) + " passa de "
                             + std::to_string(Internal::maxTextArgBytes) + " caracteres.");
        if (!fits(m.signature[i], args[i]))
            throw BadRequest(name + ": o argumento " + std::to_string(i + 1) + " deve ser "
                             + kindName(m.signature[i]) + ".");
    }
}

// Integers may arrive as 12.0 from clients that only know doubles.
nlohmann::json normalizedArgs(const Method& m, const nlohmann::json& args)
{
    nlohmann::json out = args;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (m.signature[i] == ArgKind::Integer && out[i].is_number_float())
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

// What a call came to: a refusal's message, or the method's packet and the arguments.
struct Dispatcher::Outcome {
    bool ok = false;
    std::string message;
    MethodResult data;
    nlohmann::json args;
    std::string code;                    // of a refusal
    std::optional<std::string> dataText; // the packet as JSON text, from a text method
    bool admitted = true;
    // The whole answer's text, when a key recorded it (or it is the recorded one).
    std::optional<std::string> body{};
    bool replayed = false;
    std::string reason{}; // of a refusal by the rules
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

bool Dispatcher::isShortRead(const std::string& method)
{
    const auto found = methods().find(method);
    return found != methods().end() && found->second.shortRead;
}

bool Dispatcher::isChange(const std::string& method)
{
    const auto found = methods().find(method);
    return found != methods().end() && found->second.changes;
}

std::vector<std::string> Dispatcher::methodNames()
{
    std::vector<std::string> names;
    for (const auto& [name, method] : methods())
        names.push_back(name);
    return names;
}

nlohmann::json Dispatcher::call(const std::string& operatorCode, const std::string& object,
                                const std::string& method, const nlohmann::json& args,
                                const std::optional<std::string>& idempotencyKey)
{
    Outcome o = run(operatorCode, object, method, args, false, {}, idempotencyKey);
    if (!o.ok)
        return refused(o.message, o.code, o.reason);
    if (o.body)
        return nlohmann::json::parse(*o.body);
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
    Outcome o = run(operatorCode, object, method, args, true, admit, idempotencyKey);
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
                                    bool asText, const Admission& admit,
                                    const std::optional<std::string>& idempotencyKey)
{
    const Outcome notAdmitted{false, "", {}, {}, {}, {}, false};
    // A call that fails before its transaction: whoever may not call is told that first.
    const auto refusedEarly = [&](std::string message, const char* code) {
        return admitted(operatorCode, admit) ? Outcome{false, std::move(message), {}, {}, code, {}}
                               : notAdmitted;
    };
    if (object != objectName)
        return refusedEarly("Objeto desconhecido: " + Internal::shownPrefix(object) + ".",
                            unknownObjectCode);
    const auto found = methods().find(method);
    if (found == methods().end())
        return refusedEarly("Método desconhecido: " + Internal::shownPrefix(method) + ".",
                            unknownMethodCode);
    const Method& m = found->second;
    try {
        checkSignature(method, m, args);
        checkCallKey(idempotencyKey);
    } catch (const BadRequest&) {
        if (!admitted(operatorCode, admit))
            return notAdmitted;
        throw;
    }

    // Each attempt starts from the arguments as they came: a failed one may have written
    // back into by-reference ones.
    const nlohmann::json given = normalizedArgs(m, args);
    bool lostOnce = false;
    // A key counts for changes only: a read runs again at no cost.
    std::optional<Internal::CallKey> key;
    if (m.changes && idempotencyKey)
        key = Internal::CallKey{*idempotencyKey, operatorCode, method,
                                Internal::argumentsHash(given)};
    for (int attempt = 1;; ++attempt) {
        CallArgs callArgs(given);
        auto lease = m_pool.acquire();
        bool begun = false; // a change's BEGIN went through: its statements may follow
        try {
            Internal::AdmissionCheck admission(admit);
            CallContext ctx{*lease, operatorCode, std::nullopt, m_answers.get(), &admission};
            const auto judgeNow = [&] {
                if (admission.pending())
                    admission.settle(readOperatorStanding(*lease, operatorCode));
            };
            // A change holds the write lock throughout (on SQLite); a read sees one snapshot
            // in all its statements, so a version read with the rights matches the rows. A
            // dry run writes like a change and is always rolled back.
            using Kind = hostfw::db::Transaction::Kind;
            hostfw::db::Transaction tx(*lease,
                                       m.changes || m.dryRun ? Kind::Change : Kind::Read);
            begun = true;
            if (m.changes || m.dryRun)
                judgeNow();
            // The key's row first, in this transaction: a repeat is answered from its record
            // and runs nothing; a new key's row commits with the change or not at all.
            if (key) {
                if (auto recorded = Internal::claimCallKey(*lease, *key,
                                                           std::chrono::system_clock::now())) {
                    Outcome replay{true, "", {}, {}, {}, {}};
                    replay.body = std::move(*recorded);
                    replay.replayed = true;
                    return replay;
                }
            }
            // Every change is recorded as one batch of the history, in its own transaction.
            std::optional<Internal::ChangeRecorder> recorder;
            if (const auto scopeOf = m.changes ? Internal::changeScopeOf(method) : nullptr) {
                recorder.emplace(ctx, scopeOf(ctx, callArgs));
                ctx.recorder = &*recorder;
            }
            Outcome o{true, "", {}, {}, {}, {}};
            try {
                if (asText && m.text) {
                    o.dataText.emplace();
                    m.text(ctx, callArgs, *o.dataText);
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
            if (m.dryRun)
                return {true, "", std::move(o.data), callArgs.all(), {}, {}};
            o.args = callArgs.all();
            if (key) {
                o.body = okAnswerText(o.args, o.dataText, o.data);
                Internal::recordCallAnswer(*lease, key->key, *o.body);
            }
            if (m.changes && m_beforeCommit)
                m_beforeCommit(*lease, attempt);
            tx.commit();
            return o;
        } catch (const Internal::NotAdmitted&) {
            return notAdmitted;
        } catch (const Internal::Refusal& r) {
            Outcome refusal{false, r.message(), {}, {}, refusedCode, {}};
            refusal.reason = refusalReasonName(r.reason());
            return refusal;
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
                if (!lostOnce && (!m.changes || !begun || key)) {
                    lostOnce = true;
                    --attempt; // not one of a busy change's attempts
                    continue;
                }
            }
            if (!(m.changes || m.dryRun) || kind != hostfw::db::ErrorKind::Busy)
                throw;
            // Rolled back whole: another attempt on a fresh transaction is safe.
            if (attempt < maxAttempts) {
                pauseBeforeRetry(attempt);
                continue;
            }
            return {false,
                    "O calendário está sendo alterado por outro usuário. Tente novamente.",
                    {},
                    {},
                    busyCode,
                    {}};
        } catch (...) {
            lease.discard();
            throw;
        }
    }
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
