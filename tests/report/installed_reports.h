#pragma once

#include <QString>

namespace hostfw::test {

// The CMP011 definitions of the source tree, as installed.
inline QString installedReportsFolder()
{
    return QStringLiteral(HOSTFW_TEST_SOURCE_DIR "/reports/CMP011");
}

} // namespace hostfw::test
