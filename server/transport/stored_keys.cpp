/*
 * Creates, lists, revokes and looks up keys for whichever table a KeyTable describes, building the
 * SQL from its constants and binding the values as parameters. addKey() stores the hash of the
 * full key text, and findKey() hashes what it is given in the same way and searches for that hash.
 * The two must therefore keep hashing identical text, prefix included, or existing keys stop
 * matching.
 */
#include "server/transport/stored_keys.h"

#include "platform/core/date.h"
#include "platform/core/errors.h"
#include "platform/db/connection.h"
#include "server/rules/text_hash.h"
#include "server/transport/operators.h"
#include "server/transport/password.h"

#include <sodium.h>

namespace cmpserver::Internal {

namespace {

// 32 bytes are 256 bits, which take 43 base64 characters of 6 bits without padding; "cmpk_" brings
// a service key to 48.
constexpr std::size_t kKeyBytes = 32;

} // namespace

// The table and column names below are the constants of KeyTable, never a request's text.
MadeKey addKey(const KeyTable& t, hostfw::db::Connection& c, const std::string& operatorCode,
               const std::string& name)
{
    // libsodium has to be initialised before its other functions are used.
    initSodium();
    const auto op = findOperator(c, operatorCode);
    if (!op)
        throw hostfw::Error("auth", "Operador " + operatorCode + " não cadastrado.");
    unsigned char bytes[kKeyBytes];
    randombytes_buf(bytes, sizeof bytes);
    // The macro's length includes the closing NUL, so this is 44 bytes.
    char text[sodium_base64_ENCODED_LEN(kKeyBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // The raw bytes and the text buffer are wiped once used, which leaves the key in made.key for
    // the caller.
    sodium_memzero(bytes, sizeof bytes);
    MadeKey made;
    made.key = std::string(t.prefix) + text;
    sodium_memzero(text, sizeof text);
    const std::string hash = blake2bHex(made.key);
    const std::string table = t.table;
    hostfw::db::Params params;
    // The row takes the operator code as findOperator() returned it, not as the caller wrote it.
    params.set("P_CDOPERADOR", op->code)
        .set("P_HASH", hash)
        .set("P_DTCRIACAO", hostfw::utcSecondText());
    if (t.named)
        params.set("P_NMCHAVE", name);
    // The insert and the reading back of its id share one transaction, and the key is returned
    // only after the commit.
    hostfw::db::Transaction tx(c);
    c.execute("INSERT INTO " + table + " (CDOPERADOR, DSHASHCHAVE, DTCRIACAO"
                  + (t.named ? ", NMCHAVE" : "") + ") VALUES (:P_CDOPERADOR, :P_HASH, "
                  + ":P_DTCRIACAO" + (t.named ? ", :P_NMCHAVE" : "") + ")",
              params);
    // The hash of a fresh random key identifies the new row, so no other way of learning the id is
    // needed.
    made.id = c.select("SELECT " + std::string(t.idColumn) + " FROM " + table
                           + " WHERE DSHASHCHAVE = :P_HASH",
                       hostfw::db::Params().set("P_HASH", hash))
                  .rows.at(0)
                  .at(0)
                  .toInteger();
    tx.commit();
    return made;
}

std::vector<StoredKey> listKeys(const KeyTable& t, hostfw::db::Connection& c)
{
    std::vector<StoredKey> keys;
    // The optional columns come last, so positions 0 to 2 are the same for both kinds of table.
    const std::string named = t.named ? ", NMCHAVE, DTULTUSO" : "";
    for (const auto& r : c.select("SELECT " + std::string(t.idColumn) + ", CDOPERADOR, DTCRIACAO"
                                  + named + " FROM " + t.table + " ORDER BY " + t.idColumn)
                             .rows) {
        // operatorActive keeps its default here, as this query does not read the operator's row.
        StoredKey k;
        k.id = r.at(0).toInteger();
        k.operatorCode = r.at(1).toText();
        k.created = r.at(2).toText();
        if (t.named) {
            k.name = r.at(3).toText();
            k.lastUsed = r.at(4).isNull() ? std::string() : r.at(4).toText();
        }
        keys.push_back(std::move(k));
    }
    return keys;
}

bool revokeKey(const KeyTable& t, hostfw::db::Connection& c, long long id)
{
    return c.execute("DELETE FROM " + std::string(t.table) + " WHERE " + t.idColumn
                         + " = :P_ID",
                     hostfw::db::Params().set("P_ID", id))
           > 0;
}

std::optional<StoredKey> findKey(const KeyTable& t, hostfw::db::Connection& c,
                                 const std::string& key)
{
    // Keys are at most 48 characters; anything far from that is not worth a hash, nor
    // anything without the table's prefix.
    if (key.size() > 128 || key.size() <= std::char_traits<char>::length(t.prefix)
        || key.rfind(t.prefix, 0) != 0)
        return std::nullopt;
    initSodium();
    const std::string named = t.named ? ", k.NMCHAVE, k.DTULTUSO" : "";
    // The inner join means a key whose operator has no row is not found. An inactive operator's
    // key is found, with operatorActive false.
    const auto p = c.select("SELECT k." + std::string(t.idColumn)
                                + ", k.CDOPERADOR, k.DTCRIACAO, o.IDATIVO" + named + " FROM "
                                + t.table + " k JOIN OPERADOR o ON o.CDOPERADOR = k.CDOPERADOR"
                                + " WHERE k.DSHASHCHAVE = :P_HASH",
                            hostfw::db::Params().set("P_HASH", blake2bHex(key)));
    if (p.rows.empty())
        return std::nullopt;
    const auto& r = p.rows.front();
    StoredKey k;
    k.id = r.at(0).toInteger();
    k.operatorCode = r.at(1).toText();
    k.created = r.at(2).toText();
    // Any text other than "S" counts as inactive.
    k.operatorActive = r.at(3).toText() == "S";
    // IDATIVO holds position 3 in this query, so the name and last use sit one further along than
    // in listKeys().
    if (t.named) {
        k.name = r.at(4).toText();
        k.lastUsed = r.at(5).isNull() ? std::string() : r.at(5).toText();
    }
    return k;
}

} // namespace cmpserver::Internal
