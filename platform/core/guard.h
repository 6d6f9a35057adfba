#pragma once

#include <functional>

namespace hostfw {

// Runs one event entry point: swallows EAbort silently and shows any other exception as an
// error through HostUi, as a host application's exception handler does. Nothing escapes, so
// no exception crosses into the event loop. Returns false when the action did not complete.
bool runGuarded(const std::function<void()>& action) noexcept;

} // namespace hostfw
