/*
 * Copies the screen's selections into the report's five parameters just before its query runs.
 */
#include "listing/tfrm_list_cale_comp.h"

#include "shared/list_cale_comp_vars.h"
#include "platform/db/params.h"
#include "platform/ui/tdate_edit_plus.h"
#include "platform/ui/tspin_edit.h"

#include <QRadioButton>

void TfrmListCaleComp::rpddPadraoBeforeGetQueryParams(hostfw::db::Params& params,
                                                      bool& /*cancel*/)
{
    params.paramByName("P_IN_LIM_SEG").setAsInteger(speLimiteSeg->value());
    stListaFili = MontaListaFili();
    params.paramByName("L_LST_FILIAL").setAsString(stListaFili);
    params.paramByName("L_LST_PERI").setAsString(rbtListaPeri->isChecked() ? stListaPeri : "T");
    params.paramByName("P_DTINI").setAsDateTime(hostfw::DateTime(depIni->GetPrimDia()));
    params.paramByName("P_DTFIM").setAsDateTime(hostfw::DateTime(depFim->GetUltDia()));
}
