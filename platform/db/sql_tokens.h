#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hostfw::db::Internal {

// One :NAME parameter token of a statement text.
struct ParamToken {
    std::size_t pos = 0; // offset of the ':'
    std::size_t length = 0; // ':' and the name
    std::string name; // as written, without the ':'
};

// Every :NAME token outside quoted texts, quoted identifiers and comments, in text order.
// "::" (a PostgreSQL cast) is not a parameter.
std::vector<ParamToken> findParamTokens(const std::string& sql);

// Parameter names compare without regard to case, as the host's queries do.
std::string paramKey(const std::string& name);
// paramKey(a) == paramKey(b), without building the keys (it runs for every bound value).
bool sameKey(std::string_view a, std::string_view b);

} // namespace hostfw::db::Internal
