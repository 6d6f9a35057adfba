#include "calendar/tfrm_cale_comp.h"
#include "shared/cale_comp_vars.h"
#include "shared/units.h"

#include <QMdiSubWindow>

namespace cmp::units {

void initCliCmp01100()
{
    boTelaCriada = false;
    boPassarChange = true;
    inSelectDbc = 0;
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
    stFilialC.clear();
    stCDFILIAL.clear();
    stIDDIANUTIL.clear();
    stCDPERIENTR.clear();
}

} // namespace cmp::units
