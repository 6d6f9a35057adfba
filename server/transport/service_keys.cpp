/*
 * Binds the generic routines of stored_keys to the service key table, and adds the name check and
 * the limit on how often a use is written. findServiceKey() only reads: it reports through `stale`
 * that the recorded use is due for renewal, and the write is the separate recordServiceKeyUse().
 */
#include "server/transport/service_keys.h"

#include "platform/core/date.h"
#include "platform/core/errors.h"
#include "platform/db/connection.h"
#include "server/transport/stored_keys.h"

#include <chrono>

namespace cmpserver {

using Internal::serviceKeyTable;

namespace {

// The last use is written at most once an hour per key: a write on every call would make
// every read a writer.
constexpr std::chrono::hours useRecordedEvery{1};

} // namespace

bool validServiceKeyName(const std::string& name)
{
    std::size_t characters = 0;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f)
            return false;
        // Counts UTF-8 characters, not bytes, by skipping continuation bytes (10xxxxxx): "ação" is
        // 6 bytes but 4 characters.
        if ((c & 0xc0) != 0x80)
            ++characters;
    }
    // A name made only of spaces is refused too.
    return characters >= 1 && characters <= 40 && name.find_first_not_of(' ') != std::string::npos;
}

NewServiceKey addServiceKey(hostfw::db::Connection& c, const std::string& operatorCode,
                            const std::string& name)
{
    if (!validServiceKeyName(name))
        throw hostfw::Error("auth", "Nome de chave de serviço inválido: use de 1 a 40 "
                                    "caracteres, sem caracteres de controle.");
    const Internal::MadeKey made = Internal::addKey(serviceKeyTable, c, operatorCode, name);
    return {made.id, made.key};
}

std::vector<ServiceKey> listServiceKeys(hostfw::db::Connection& c)
{
    std::vector<ServiceKey> keys;
    for (auto& k : Internal::listKeys(serviceKeyTable, c))
        keys.push_back({k.id, k.operatorCode, k.name, k.created, k.lastUsed});
    return keys;
}

bool revokeServiceKey(hostfw::db::Connection& c, long long id)
{
    return Internal::revokeKey(serviceKeyTable, c, id);
}

bool isServiceKeyText(const std::string& credential)
{
    return credential.rfind(serviceKeyTable.prefix, 0) == 0;
}

std::optional<ServiceKeyUse> findServiceKey(hostfw::db::Connection& c, const std::string& key)
{
    const auto found = Internal::findKey(serviceKeyTable, c, key);
    if (!found)
        return std::nullopt;
    // Both times are UTC text of the same fixed layout, so comparing strings compares times. At
    // 21:30:00 `due` is 20:30:00: a last use at 20:15:00 is stale, one at 20:45:00 is not.
    const std::string due =
        hostfw::utcSecondText(std::chrono::system_clock::now() - useRecordedEvery);
    // A key of an inactive operator is still returned, so the caller must look at operatorActive.
    return ServiceKeyUse{found->id, found->operatorCode, found->operatorActive,
                         found->lastUsed.empty() || found->lastUsed < due};
}

void recordServiceKeyUse(hostfw::db::Connection& c, long long id)
{
    c.execute("UPDATE APIKEY SET DTULTUSO = :P_DTULTUSO WHERE IDAPIKEY = :P_ID",
              hostfw::db::Params().set("P_DTULTUSO", hostfw::utcSecondText()).set("P_ID", id));
}

} // namespace cmpserver
