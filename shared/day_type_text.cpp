/*
 * Matches the stored letter exactly: "S" gives the tpSemana text, while "s" or an empty value
 * comes back unchanged.
 */
#include "shared/day_type_text.h"

namespace cmp {

std::string dayTypeText(const hostfw::TMessages& catalogue, const std::string& value)
{
    if (value == "S")
        return catalogue.Msg("tpSemana");
    if (value == "M")
        return catalogue.Msg("tpMes");
    if (value == "R")
        return catalogue.Msg("tpRecorrente");
    return value;
}

} // namespace cmp
