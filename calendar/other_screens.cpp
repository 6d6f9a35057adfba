/*
 * Opens the listing and export screens through launchers held in cmp::otherScreens(). A launcher
 * may be empty, in which case an error message is shown instead of calling it.
 */
#include "calendar/tfrm_cale_comp.h"

#include "shared/other_screens.h"
#include "platform/core/errors.h"
#include "platform/core/session.h"
#include "platform/ui/tbutton_flat.h"
#include "platform/ui/tmask_edit.h"
#include "platform/ui/tspin_edit.h"

using hostfw::TButtonFlat;

void TfrmCaleComp::sbtImprimirClick()
{
    const auto& launch = cmp::otherScreens().criaListCaleComp;
    if (!launch) {
        hostfw::ShowError("A tela de listagem do calendário (CMP01101) não está disponível "
                          "neste módulo.");
        return;
    }
    launch();
}

void TfrmCaleComp::sbtExportarClick(TButtonFlat* /*sender*/)
{
    // Tested first, so in this mode neither the branch validation nor the search runs.
    if (hostfw::ModuFili()) {
        hostfw::ShowError(msgPadrao.Msg("Exp_N_ModuFili"));
        return;
    }
    // The export starts from the branch the header shows, validated as leaving it would.
    Vd_CdFilial(true);
    // Must come before the test below, which looks at cdsPesqCaleComp to tell whether there is a
    // calendar to export.
    GetPesqCaleComp();
    if (cdsPesqCaleComp.isEmpty()) {
        hostfw::ShowError(msgPadrao.Msg("FIL_N_CALECOMP"));
        return;
    }
    const auto& launch = cmp::otherScreens().criaExportCaleComp;
    if (!launch) {
        hostfw::ShowError("A tela de exportação do calendário (CMP01102) não está disponível "
                          "neste módulo.");
        return;
    }
    // Taken after Vd_CdFilial, so the branch text is the adjusted code.
    launch(medCdFilial->text().toStdString(), speYear->text().toStdString());
}

void TfrmCaleComp::mnuExportarClick()
{
    sbtExportarClick(sbtExportar);
}
