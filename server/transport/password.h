#pragma once

#include <string>

namespace cmpserver {

// Argon2id hashes of operator passwords, in libsodium's self-describing text form (algorithm,
// cost and salt inside), as OPERADOR.DSSENHA keeps them. Hashing costs about a tenth of a
// second and 64 MiB on purpose; call it only at sign-in and when a password is set.
std::string hashPassword(const std::string& password);

// True when the password matches the stored hash. A blank or malformed hash never matches.
bool verifyPassword(const std::string& storedHash, const std::string& password);

// The stored hash checked against when a sign-in names no usable operator, so that the answer
// costs what a real check costs and does not tell which codes exist. Made once, of a random
// password nobody kept, with the costs hashPassword uses: nothing to compute at start.
const std::string& decoyPasswordHash();

// Ensures libsodium is initialised; safe to call from any thread, any number of times.
void initSodium();

} // namespace cmpserver
