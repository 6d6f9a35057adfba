/*
 * Stops exceptions at event entry points, sending their text to the HostUi or, failing that, to
 * stderr.
 */
#include "platform/core/guard.h"

#include "platform/core/errors.h"
#include "platform/core/host_ui.h"

#include <cstdio>
#include <exception>

namespace hostfw {

namespace {

void report(const char* text) noexcept
{
    try {
        hostUi().showError(text);
    } catch (...) {
        std::fprintf(stderr, "erro: %s\n", text);
    }
}

} // namespace

bool runGuarded(const std::function<void()>& action) noexcept
{
    // EAbort derives from std::exception, so its handler has to come first to stay silent.
    try {
        action();
        return true;
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("Erro inesperado.");
    }
    return false;
}

} // namespace hostfw
