#include "server/rules/call_keys.h"

#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "platform/db/params.h"
#include "server/rules/text_hash.h"

#include <ctime>
#include <stdexcept>

namespace cmpserver::Internal {

using hostfw::db::Params;

bool validCallKey(const std::string& key)
{
    if (key.empty() || key.size() > 64)
        return false;
    for (const char c : key) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                        || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::string argumentsHash(const nlohmann::json& args)
{
    // nlohmann's objects keep their keys sorted, so the dump is the same for equal values.
    return blake2bHex(args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<std::string> claimCallKey(hostfw::db::Connection& db, const CallKey& key,
                                        std::chrono::system_clock::time_point now)
{
    // A second call with the key conflicts on the primary key: on PostgreSQL it waits for the
    // first one's transaction, then finds its row committed (or, rolled back, writes its own).
    const Params row = Params()
                           .set("P_CDCHAVE", key.key)
                           .set("P_CDOPERADOR", key.operatorCode)
                           .set("P_NMMETODO", key.method)
                           .set("P_DSHASHARGS", key.argsHash)
                           .set("P_DTHRCRIACAO", hostfw::utcSecondText(now));
    const auto claim = [&] {
        return db.execute("INSERT INTO CHAVECHAMADA (CDCHAVE, CDOPERADOR, NMMETODO, DSHASHARGS,"
                          " DTHRCRIACAO) VALUES (:P_CDCHAVE, :P_CDOPERADOR, :P_NMMETODO,"
                          " :P_DSHASHARGS, :P_DTHRCRIACAO) ON CONFLICT (CDCHAVE) DO NOTHING",
                          row)
               == 1;
    };
    if (claim())
        return std::nullopt;
    const auto found = db.select("SELECT CDOPERADOR, NMMETODO, DSHASHARGS, DSRESPOSTA"
                                 " FROM CHAVECHAMADA WHERE CDCHAVE = :P_CDCHAVE",
                                 Params().set("P_CDCHAVE", key.key));
    // Pruned in between (a key past its retention): the call is a new one.
    if (found.rows.empty()) {
        if (claim())
            return std::nullopt;
        throw std::runtime_error("call key neither written nor found");
    }
    const auto& recorded = found.rows.front();
    if (recorded.at(0).toText() != key.operatorCode || recorded.at(1).toText() != key.method
        || recorded.at(2).toText() != key.argsHash)
        throw KeyReused();
    // Every committed row holds its answer: the claim and the answer share a transaction.
    if (recorded.at(3).isEmpty())
        throw std::runtime_error("call key recorded without its answer");
    return recorded.at(3).toText();
}

void recordCallAnswer(hostfw::db::Connection& db, const std::string& key,
                      const std::string& answer)
{
    db.execute("UPDATE CHAVECHAMADA SET DSRESPOSTA = :P_DSRESPOSTA WHERE CDCHAVE = :P_CDCHAVE",
               Params().set("P_DSRESPOSTA", answer).set("P_CDCHAVE", key));
}

long long pruneCallKeys(hostfw::db::Connection& db, std::chrono::system_clock::time_point now,
                        std::chrono::hours retention)
{
    if (retention < minCallKeyRetention)
        retention = minCallKeyRetention;
    // The texts are fixed-width UTC, so their order is the order in time.
    return db.execute("DELETE FROM CHAVECHAMADA WHERE DTHRCRIACAO < :P_LIMITE",
                      Params().set("P_LIMITE", hostfw::utcSecondText(now - retention)));
}

} // namespace cmpserver::Internal
