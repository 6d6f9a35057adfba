/*
 * Returns HOSTFW_VERSION, a macro fixed when this source is compiled.
 */
#include "platform/core/version.h"

namespace hostfw {

const char* version() { return HOSTFW_VERSION; }

} // namespace hostfw
