/*
 * Looks up an operator by code and turns the two columns read into a standing, through the same
 * conversion that serves rows joined by other statements.
 */
#include "server/rules/operator_standing.h"

#include "platform/db/connection.h"

namespace cmpserver {

std::optional<OperatorStanding> readOperatorStanding(hostfw::db::Connection& c,
                                                     const std::string& code)
{
    const auto packet =
        c.select("SELECT IDATIVO, NRGERACAO FROM OPERADOR WHERE CDOPERADOR = :OP",
                 hostfw::db::Params().set("OP", code));
    // An unknown operator gives nullopt, whereas an inactive one gives a standing with active
    // false.
    if (packet.rows.empty())
        return std::nullopt;
    const auto& row = packet.rows.front();
    return operatorStandingOf(row[0], row[1]);
}

std::optional<OperatorStanding> operatorStandingOf(const hostfw::Variant& active,
                                                   const hostfw::Variant& generation)
{
    // IDATIVO is NOT NULL: null only where the join found no operator.
    if (active.isEmpty())
        return std::nullopt;
    // Only the exact text "S" counts as active.
    return OperatorStanding{active.toText() == "S", generation.toInteger()};
}

} // namespace cmpserver
