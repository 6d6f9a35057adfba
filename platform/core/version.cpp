/*
 * Returns the build's version and revision macros and joins them, omitting the git part when the
 * revision is empty.
 */
#include "platform/core/version.h"

#include "hostfw_revision.h"

namespace hostfw {

const char* version() { return HOSTFW_VERSION; }

const char* revision() { return HOSTFW_REVISION; }

std::string versionLine(const std::string& program)
{
    std::string line = program + ' ' + version();
    if (*revision() != '\0')
        line += std::string(" (git ") + revision() + ')';
    return line;
}

} // namespace hostfw
