/*
 * Holds the one installed HostUi pointer and routes the busy indicator through it; setHostUi has
 * to be called before anything shows a dialog.
 */
#include "platform/core/host_ui.h"

#include "platform/core/errors.h"

namespace hostfw {

namespace {
HostUi* g_ui = nullptr;
}

HostUi& hostUi()
{
    if (!g_ui)
        throw Error("ui", "Nenhuma interface de usuário foi instalada");
    return *g_ui;
}

HostUi* setHostUi(HostUi* ui)
{
    HostUi* old = g_ui;
    g_ui = ui;
    return old;
}

void ActiveShowAvi(int kind, const std::string& text) { hostUi().busyShow(kind, text); }

void DeactiveShowAvi() { hostUi().busyHide(); }

// If showing throws, the destructor does not run, so no unmatched hide follows.
BusyScope::BusyScope(int kind, const std::string& text) { ActiveShowAvi(kind, text); }

BusyScope::~BusyScope() { release(); }

void BusyScope::release()
{
    if (!m_shown)
        return;
    // Cleared before the call so that the destructor cannot hide a second time.
    m_shown = false;
    try {
        DeactiveShowAvi();
    } catch (...) { // a destructor never throws
    }
}

} // namespace hostfw
