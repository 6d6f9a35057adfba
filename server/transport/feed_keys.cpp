/*
 * Feed keys are added, listed, revoked and looked up by passing feedKeyTable to the shared
 * stored-key functions on the caller's connection, with results repacked in this module's types.
 */
#include "server/transport/feed_keys.h"

#include "server/transport/stored_keys.h"

namespace cmpserver {

using Internal::feedKeyTable;

NewFeedKey addFeedKey(hostfw::db::Connection& c, const std::string& operatorCode)
{
    const Internal::MadeKey made = Internal::addKey(feedKeyTable, c, operatorCode);
    return {made.id, made.key};
}

std::vector<FeedKey> listFeedKeys(hostfw::db::Connection& c)
{
    std::vector<FeedKey> keys;
    for (const auto& k : Internal::listKeys(feedKeyTable, c))
        keys.push_back({k.id, k.operatorCode, k.created});
    return keys;
}

bool revokeFeedKey(hostfw::db::Connection& c, long long id)
{
    return Internal::revokeKey(feedKeyTable, c, id);
}

std::optional<std::string> feedKeyOperator(hostfw::db::Connection& c, const std::string& key)
{
    const auto found = Internal::findKey(feedKeyTable, c, key);
    if (!found)
        return std::nullopt;
    // No rights are checked here; what the operator may read is left to the caller.
    return found->operatorCode;
}

} // namespace cmpserver
