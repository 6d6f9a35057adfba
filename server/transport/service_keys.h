#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hostfw::db {
class Connection;
}

namespace cmpserver {

// The service keys of programs that call /call (table APIKEY), made and kept as
// stored_keys.h says: "cmpk_" and 43 characters, sent as `Authorization: Bearer KEY`. A key
// calls with its operator's rights, as a session of that operator would; it lasts until it
// is revoked, and calls nothing while its operator is not active.
struct ServiceKey {
    long long id = 0;
    std::string operatorCode;
    std::string name;
    std::string created;  // "2026-12-18T21:00:00Z"
    std::string lastUsed; // to the hour; empty when never used
};

struct NewServiceKey {
    long long id = 0;
    std::string key; // shown once; never stored
};

// A name of 1 to 40 characters, none of them a control character.
bool validServiceKeyName(const std::string& name);

// Throws hostfw::Error (category "auth") for an unknown operator or an invalid name.
NewServiceKey addServiceKey(hostfw::db::Connection& c, const std::string& operatorCode,
                            const std::string& name);
std::vector<ServiceKey> listServiceKeys(hostfw::db::Connection& c);
// False when there is no key of that number.
bool revokeServiceKey(hostfw::db::Connection& c, long long id);

// True for a credential that is meant as a service key (it has the prefix): it is checked as
// one, never as a sign-in token.
bool isServiceKeyText(const std::string& credential);

struct ServiceKeyUse {
    long long id = 0;
    std::string operatorCode;
    bool operatorActive = false;
    bool stale = false; // the recorded last use is over an hour old (or there is none)
};
// The live key of that text, or nothing.
std::optional<ServiceKeyUse> findServiceKey(hostfw::db::Connection& c, const std::string& key);
// Records the use now (UTC).
void recordServiceKeyUse(hostfw::db::Connection& c, long long id);

} // namespace cmpserver
