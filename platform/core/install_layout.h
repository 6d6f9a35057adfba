#pragma once

#include <string>

namespace hostfw {

// Where the program's own files are, found from the running program: <bin>/../lib/erphost
// for the libraries and packages, <bin>/../share/erphost for help pages and report
// definitions. The build tree has the same layout (bin/, lib/erphost/, share/erphost/), so
// a build, an installed prefix and a moved prefix all find their files the same way. The
// HOSTFW_*_DIR variables, read by the callers, still point anywhere else.
// Throws hostfw::Error (category "install") when the program's path cannot be read.

// The folder of the running program (the link /proc/self/exe resolved).
std::string programFolder();
// The packages' folder: <bin>/../lib/erphost (as installed, relative to bin/).
std::string packageFolder();
// The shared data folder: <bin>/../share/erphost; subfolders help/ and reports/.
std::string dataFolder();

} // namespace hostfw
