#include "listing/cria_list_cale_comp.h"
#include "listing/tfrm_list_cale_comp.h"
#include "shared/list_cale_comp_vars.h"
#include "shared/other_screens.h"
#include "shared/units.h"
#include "platform/core/host_ui.h"
#include "shared/screen_launcher.h"

#include <QApplication>

namespace {

// The package's server connection, handed over at load; the screens are made with it.
hostfw::TNetConnection* server = nullptr;

// The screen of the previous opening goes when a new one is made (or the package unloads):
// the launcher itself leaves it in frmListCaleComp after its modal run.
void disposeLastScreen()
{
    if (frmListCaleComp && !frmListCaleComp->isVisible()) {
        delete frmListCaleComp;
        frmListCaleComp = nullptr;
    }
}

} // namespace

extern "C" CMP_EXPORT void CriaListCaleComp()
{
    cmp::ScreenLaunch<TfrmListCaleComp> launch;
    // The hourglass covers the creation only: the user works in the screen with the normal
    // cursor.
    launch.hourglass = cmp::Hourglass::WhileCreating;
    launch.parent = QApplication::activeWindow();
    launch.beforeCreate = disposeLastScreen;
    launch.show = [](TfrmListCaleComp& form) { hostfw::hostUi().runModal(form); };
    cmp::launchScreen(frmListCaleComp, launch, cmp::units::unitServer(server, "CMP01101"));
}

namespace cmp::units {

void initCliCmp01101(hostfw::TNetConnection& connection)
{
    server = &connection;
    frmListCaleComp = nullptr;
    boPrimVez = false;
    cmp::otherScreens().criaListCaleComp = [] { CriaListCaleComp(); };
}

void finalizeCliCmp01101()
{
    cmp::otherScreens().criaListCaleComp = nullptr;
    // A screen left behind would outlive the code it runs.
    delete frmListCaleComp;
    frmListCaleComp = nullptr;
    stListaFili.clear();
    stListaPeri.clear();
    server = nullptr;
}

} // namespace cmp::units
