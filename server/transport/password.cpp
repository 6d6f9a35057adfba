#include "server/transport/password.h"

#include "platform/core/errors.h"

#include <sodium.h>

#include <cstring>

namespace cmpserver {

void initSodium()
{
    static const int rc = sodium_init();
    if (rc < 0)
        throw hostfw::Error("auth", "Não foi possível iniciar a biblioteca de criptografia");
}

std::string hashPassword(const std::string& password)
{
    initSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw hostfw::Error("auth", "Memória insuficiente para gerar o hash da senha");
    return std::string(out);
}

const std::string& decoyPasswordHash()
{
    static const std::string hash =
        "$argon2id$v=19$m=65536,t=2,p=1$it8J4IvhrCClu8cjcjBgKw$"
        "EeaX971cOQ+epucTovsbL6zL2oYT+aKk7UwKfwpmJD0";
    return hash;
}

bool verifyPassword(const std::string& storedHash, const std::string& password)
{
    initSodium();
    // Only Argon2id hashes are accepted: a stored text of any other form is no password.
    static const std::string prefix = crypto_pwhash_argon2id_STRPREFIX;
    if (storedHash.size() >= crypto_pwhash_STRBYTES || storedHash.rfind(prefix, 0) != 0)
        return false;
    return crypto_pwhash_str_verify(storedHash.c_str(), password.data(), password.size())
           == 0;
}

} // namespace cmpserver
