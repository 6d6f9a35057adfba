#include "server/transport/request_id.h"

#include <sodium.h>

#include <cctype>
#include <cstdio>

namespace cmpserver::Internal {

RequestIds::RequestIds()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
    unsigned char bytes[4];
    randombytes_buf(bytes, sizeof bytes);
    char hex[2 * sizeof bytes + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    m_prefix = hex;
}

std::string RequestIds::next()
{
    char n[24];
    std::snprintf(n, sizeof n, "%06llu", static_cast<unsigned long long>(++m_count));
    return m_prefix + "-" + n;
}

bool acceptableRequestId(const std::string& id)
{
    if (id.empty() || id.size() > 64)
        return false;
    for (unsigned char ch : id)
        if (!std::isalnum(ch) && ch != '-' && ch != '_' && ch != '.' && ch != ':')
            return false;
    return true;
}

} // namespace cmpserver::Internal
