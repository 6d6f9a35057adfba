#pragma once

#include "platform/core/variant.h"

#include <optional>
#include <string>

namespace hostfw::db {
class Connection;
}

namespace cmpserver {

// What a call checks of the token's operator, by primary key: whether it is active and its
// credential generation. nullopt when there is no such operator.
struct OperatorStanding {
    bool active = false;
    long long generation = 0;
};
std::optional<OperatorStanding> readOperatorStanding(hostfw::db::Connection& c,
                                                     const std::string& code);
// The standing from OPERADOR's IDATIVO and NRGERACAO as a statement that joins the row gives
// them (both null: no such operator).
std::optional<OperatorStanding> operatorStandingOf(const hostfw::Variant& active,
                                                   const hostfw::Variant& generation);

} // namespace cmpserver
