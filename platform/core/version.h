#pragma once

#include <string>

namespace hostfw {

// The version of the whole system (project(... VERSION ...) in the top CMakeLists.txt), the
// one that --version, the About dialog and the packages show. RELEASING.md says how it grows.
const char* version();

// The commit the programs were built from ("0921cb1e2f", "0921cb1e2f-dirty" with changes not
// committed), empty when built outside a git checkout.
const char* revision();

// "<program> <version>", and " (git <revision>)" when the revision is known: what --version
// prints.
std::string versionLine(const std::string& program);

} // namespace hostfw
