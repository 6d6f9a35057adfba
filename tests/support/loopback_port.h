#pragma once

namespace hostfw::test {

// A loopback port free at the time of asking.
int freeLoopbackPort();

} // namespace hostfw::test
