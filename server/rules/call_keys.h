#pragma once

#include "platform/core/errors.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace hostfw::db {
class Connection;
}

namespace cmpserver {

// A key already recorded for another call: other arguments, another method or another
// operator. The transport answers 422 with idempotencyKeyReusedCode; nothing is run.
class KeyReused : public hostfw::Error {
public:
    KeyReused()
        : hostfw::Error("key", "Esta chave de idempotência (Idempotency-Key) já foi usada em "
                               "outra operação. Cada operação deve ter uma chave nova.")
    {
    }
};

inline constexpr const char* idempotencyKeyReusedCode = "idempotency_key_reused";

// The keys of changing calls (table CHAVECHAMADA): a change sent with a key records, in its
// own transaction, who called what with which arguments and the answer it gave, so that the
// same call sent again (after its answer was lost on the way) is answered from the record
// instead of running twice.
namespace Internal {

// 1 to 64 of [A-Za-z0-9_-].
bool validCallKey(const std::string& key);

// BLAKE2b-256, hex, of the arguments' canonical JSON text (keys sorted, no spaces).
std::string argumentsHash(const nlohmann::json& args);

struct CallKey {
    std::string key;
    std::string operatorCode;
    std::string method;
    std::string argsHash;
};

// Inside the change's transaction, before the method: takes the key's row. nullopt when the
// key is new (its row is now written, to be completed by recordCallAnswer before the commit);
// the recorded answer's body when the same operator already made the same call with it.
// Throws KeyReused when the key belongs to another call. On PostgreSQL a concurrent call with
// the same key waits here for the first one's transaction to end.
std::optional<std::string> claimCallKey(hostfw::db::Connection& db, const CallKey& key,
                                        std::chrono::system_clock::time_point now);

// Stores the answer body in the key's row (same transaction as the claim).
void recordCallAnswer(hostfw::db::Connection& db, const std::string& key,
                      const std::string& answer);

// How long keys are kept at the least, and by default.
inline constexpr std::chrono::hours minCallKeyRetention{24};

// Deletes the keys made before now - retention (retention below the minimum counts as the
// minimum); returns how many.
long long pruneCallKeys(hostfw::db::Connection& db, std::chrono::system_clock::time_point now,
                        std::chrono::hours retention);

} // namespace Internal

} // namespace cmpserver
