/*
 * Turns text into its unkeyed BLAKE2b digest, written as lowercase hex.
 */
#include "server/rules/text_hash.h"

#include <sodium.h>

#include <stdexcept>

namespace cmpserver {

std::string blake2bHex(std::string_view text)
{
    static const int ready = sodium_init(); // once, before any other use of the library
    if (ready < 0)
        throw std::runtime_error("libsodium could not start");
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), nullptr, 0);
    // Two hex digits a byte plus the closing null: a 32-byte digest needs 65 characters and
    // returns 64.
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

} // namespace cmpserver
