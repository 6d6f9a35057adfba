#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hostfw::db {
class Connection;
}

namespace cmpserver {

// The keys of the read-only calendar feeds (table FEEDKEY), made and kept as stored_keys.h
// says. A key reads with the rights of its operator, checked on every request.
struct FeedKey {
    long long id = 0;
    std::string operatorCode;
    std::string created; // "2026-12-18T21:00:00Z"
};

struct NewFeedKey {
    long long id = 0;
    std::string key; // shown once; never stored
};

// Makes a key for the operator. Throws hostfw::Error (category "auth") for an unknown
// operator.
NewFeedKey addFeedKey(hostfw::db::Connection& c, const std::string& operatorCode);
std::vector<FeedKey> listFeedKeys(hostfw::db::Connection& c);
// False when there is no key of that number.
bool revokeFeedKey(hostfw::db::Connection& c, long long id);
// The operator of a key that exists (not revoked); nothing for any other text.
std::optional<std::string> feedKeyOperator(hostfw::db::Connection& c, const std::string& key);

} // namespace cmpserver
