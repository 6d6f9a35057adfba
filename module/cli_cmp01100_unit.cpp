#include "calendar/tfrm_cale_comp.h"
#include "module/cale_comp_connection.h"
#include "module/cale_comp_vars.h"
#include "module/units.h"

#include <QMdiSubWindow>

namespace cmp::units {

void initCliCmp01100()
{
    boTelaCriada = false;
    boPassarChange = true;
    inSelectDbc = 0;
    cmp::setCaleCompConnectionOf(
        [](TfrmCaleComp& screen) -> hostfw::TNetConnection& { return screen.netCaleComp; });
}

void finalizeCliCmp01100()
{
    // A screen left open would outlive the code it runs; it goes before the package does.
    if (boTelaCriada && frmCaleComp) {
        auto* sub = qobject_cast<QMdiSubWindow*>(frmCaleComp->parentWidget());
        if (sub)
            delete sub;
        else
            delete frmCaleComp;
    }
    boTelaCriada = false;
    cmp::setCaleCompConnectionOf(nullptr);
    stFilialC.clear();
    stCDFILIAL.clear();
    stIDDIANUTIL.clear();
    stCDPERIENTR.clear();
}

} // namespace cmp::units
