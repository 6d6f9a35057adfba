#include "server/transport/feed_keys.h"

#include "platform/core/date.h"
#include "platform/core/errors.h"
#include "platform/db/connection.h"
#include "server/rules/text_hash.h"
#include "server/transport/operators.h"
#include "server/transport/password.h"

#include <sodium.h>

#include <chrono>
#include <ctime>

namespace cmpserver {

namespace {

constexpr std::size_t kKeyBytes = 32;

} // namespace

NewFeedKey addFeedKey(hostfw::db::Connection& c, const std::string& operatorCode)
{
    initSodium();
    const auto op = findOperator(c, operatorCode);
    if (!op)
        throw hostfw::Error("auth", "Operador " + operatorCode + " não cadastrado.");
    unsigned char bytes[kKeyBytes];
    randombytes_buf(bytes, sizeof bytes);
    char text[sodium_base64_ENCODED_LEN(kKeyBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(bytes, sizeof bytes);
    NewFeedKey made;
    made.key = text;
    const std::string hash = blake2bHex(made.key);
    hostfw::db::Transaction t(c);
    c.execute("INSERT INTO FEEDKEY (CDOPERADOR, DSHASHCHAVE, DTCRIACAO) "
              "VALUES (:P_CDOPERADOR, :P_HASH, :P_DTCRIACAO)",
              hostfw::db::Params()
                  .set("P_CDOPERADOR", op->code)
                  .set("P_HASH", hash)
                  .set("P_DTCRIACAO", hostfw::utcSecondText()));
    made.id = c.select("SELECT IDFEEDKEY FROM FEEDKEY WHERE DSHASHCHAVE = :P_HASH",
                       hostfw::db::Params().set("P_HASH", hash))
                  .rows.at(0)
                  .at(0)
                  .toInteger();
    t.commit();
    return made;
}

std::vector<FeedKey> listFeedKeys(hostfw::db::Connection& c)
{
    std::vector<FeedKey> keys;
    for (const auto& r :
         c.select("SELECT IDFEEDKEY, CDOPERADOR, DTCRIACAO FROM FEEDKEY ORDER BY IDFEEDKEY")
             .rows)
        keys.push_back({r.at(0).toInteger(), r.at(1).toText(), r.at(2).toText()});
    return keys;
}

bool revokeFeedKey(hostfw::db::Connection& c, long long id)
{
    return c.execute("DELETE FROM FEEDKEY WHERE IDFEEDKEY = :P_ID",
                     hostfw::db::Params().set("P_ID", id))
           > 0;
}

std::optional<std::string> feedKeyOperator(hostfw::db::Connection& c, const std::string& key)
{
    // Keys are 43 characters; anything far from that is not worth a hash.
    if (key.empty() || key.size() > 128)
        return std::nullopt;
    initSodium();
    const auto p = c.select("SELECT CDOPERADOR FROM FEEDKEY WHERE DSHASHCHAVE = :P_HASH",
                            hostfw::db::Params().set("P_HASH", blake2bHex(key)));
    if (p.rows.empty())
        return std::nullopt;
    return p.rows.front().at(0).toText();
}

} // namespace cmpserver
