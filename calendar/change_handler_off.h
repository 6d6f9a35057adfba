#pragma once

#include "platform/ui/tmask_edit.h"

#include <QScopeGuard>

#include <functional>
#include <utility>

namespace cmp::Internal {

// Takes the field's change handler off until the returned guard goes, then sets the given one:
// a text the screen writes itself is not a change of the user's.
[[nodiscard]] inline auto changeHandlerOff(hostfw::TMaskEdit& field, std::function<void()> handler)
{
    field.onChange = nullptr;
    return qScopeGuard([&field, handler = std::move(handler)] { field.onChange = handler; });
}

} // namespace cmp::Internal
