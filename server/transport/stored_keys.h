#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hostfw::db {
class Connection;
}

namespace cmpserver::Internal {

// What the feed keys (FEEDKEY) and the service keys (APIKEY) share: a key is 32 random bytes
// (libsodium) given once as URL-safe base64 after the table's prefix; only its BLAKE2b hash
// is stored, so the table never lets anyone read a key back. A key stands for its operator,
// whose rights are checked on every use. A key is revoked by deleting its row.
struct KeyTable {
    const char* table;    // "FEEDKEY"
    const char* idColumn; // "IDFEEDKEY"
    const char* prefix;   // the start of every key of the table
    bool named;           // with a name (NMCHAVE) and the time of the last use (DTULTUSO)
};

inline constexpr KeyTable feedKeyTable{"FEEDKEY", "IDFEEDKEY", "", false};
// The prefix tells a service key from a sign-in token (base64 that starts with 'M', 'N' or
// 'O' and holds a dot) and from a feed key, without a look-up.
inline constexpr KeyTable serviceKeyTable{"APIKEY", "IDAPIKEY", "cmpk_", true};

struct StoredKey {
    long long id = 0;
    std::string operatorCode;
    std::string name;     // named tables only
    std::string created;  // "2026-12-18T21:00:00Z"
    std::string lastUsed; // named tables only; empty when never used
    bool operatorActive = false; // of a key found by findKey
};

struct MadeKey {
    long long id = 0;
    std::string key; // shown once; never stored
};

// Makes a key for the operator. Throws hostfw::Error (category "auth") for an unknown
// operator.
MadeKey addKey(const KeyTable& t, hostfw::db::Connection& c, const std::string& operatorCode,
               const std::string& name = {});
std::vector<StoredKey> listKeys(const KeyTable& t, hostfw::db::Connection& c);
// False when there is no key of that number.
bool revokeKey(const KeyTable& t, hostfw::db::Connection& c, long long id);
// The key's row and its operator's standing; nothing for any text that is not a live key.
std::optional<StoredKey> findKey(const KeyTable& t, hostfw::db::Connection& c,
                                 const std::string& key);

} // namespace cmpserver::Internal
