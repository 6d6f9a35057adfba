#pragma once

namespace hostfw {

// The version of the whole system (project(... VERSION ...) in the top CMakeLists.txt), the
// one that --version, the About dialog and the packages show.
const char* version();

} // namespace hostfw
