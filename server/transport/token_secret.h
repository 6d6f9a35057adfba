#pragma once

#include "server/transport/token.h"

#include <string>

namespace cmpserver {

// Where the token key comes from, first match wins: the setting (text given by whoever embeds
// the server), the environment variable CMPSERVER_TOKEN_SECRET, the file "token.key" in the data
// folder (created on first use with mode 0600). A secret text of 64 hex digits is the key
// itself; any other text of at least 16 characters is hashed into one. Instances that share
// the secret accept each other's tokens. Throws hostfw::Error (category "auth") for a short
// secret, an unreadable key file or one that others may read. Never puts the secret in a
// message.
TokenKey loadTokenKey(const std::string& setting, const std::string& dataDir);

// The key from a secret text, as above.
TokenKey keyFromSecret(const std::string& secret);

// The server's default data folder: $XDG_DATA_HOME/cmpserver, else ~/.local/share/cmpserver.
std::string defaultDataDir();

} // namespace cmpserver
