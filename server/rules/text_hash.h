#pragma once

#include <string>
#include <string_view>

namespace cmpserver {

// BLAKE2b-256 of the text as 64 lower-case hex digits: what the server keeps instead of a
// secret key, and the fingerprint of a call's arguments.
std::string blake2bHex(std::string_view text);

} // namespace cmpserver
