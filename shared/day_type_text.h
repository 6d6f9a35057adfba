#pragma once

#include "platform/core/messages.h"

#include <string>

namespace cmp {

// The text a periodicity's day type (IDTIPODIA) is shown with: "S", "M" and "R" through the
// screen's catalogue keys tpSemana, tpMes and tpRecorrente; any other value as stored.
std::string dayTypeText(const hostfw::TMessages& catalogue, const std::string& value);

} // namespace cmp
