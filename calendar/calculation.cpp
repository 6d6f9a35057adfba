/*
 * Asks the server to calculate the delivery days of the loaded branch and periodicity, then
 * reloads the screen. Each menu item passes on its matching tool button, whose tag picks the span,
 * so menu and button run the same code.
 */
#include "calendar/tfrm_cale_comp.h"

#include "shared/cale_comp_vars.h"
#include "platform/core/host_ui.h"
#include "platform/core/session.h"
#include "platform/ui/tbutton_flat.h"
#include "platform/ui/tdb_calendar.h"

using hostfw::CallArg;
using hostfw::TButtonFlat;
using hostfw::TDBCalendar;
using State = hostfw::ClientDataSet::State;

void TfrmCaleComp::CalculaEntregas(TButtonFlat* sender)
{
    requireLoadedHeader();
    // Tag 2 is the month button: with 17/05/2024 selected, 01/05/2024 and 1 month go out.
    // Otherwise January 1st of the year in the first calendar and 12 months do.
    if (sender->tag() == 2) {
        const DayOf month = dayOf(requireSelected());
        m_refDate = hostfw::Date(month.year, month.month, 1);
        m_refMonths = 1;
    } else {
        m_refDate = hostfw::Date(dbc[0]->dateElement(TDBCalendar::Year), 1, 1);
        m_refMonths = 12;
    }
    {
        hostfw::BusyScope busy(1, msgPadrao.Msg("CalcEntregas"));
        const std::string dayType = qryPeri.fieldByName("IDTIPODIA").asString();
        const hostfw::Date branchProcDate = hostfw::DataProc(stCDFILIAL);
        const hostfw::CallResult result = netCaleComp.call(
            "CalculaEntregas",
            {CallArg::ref(stCDFILIAL), CallArg::ref(stCDPERIENTR), CallArg::ref(m_refDate),
             CallArg(hostfw::Variant(branchProcDate)), CallArg::ref(m_refMonths), dayType});
        hostfw::CheckResultServ(result, true, 0);
    }
    // An edit or insert still open is dropped before the reload.
    if (cdsCaleComp.state() == State::Edit || cdsCaleComp.state() == State::Insert)
        cdsCaleComp.cancel();
    reload();
}

void TfrmCaleComp::mnuCalcAnoClick()
{
    CalculaEntregas(sbtCalcAno);
}

void TfrmCaleComp::mnuCalcMesClick()
{
    CalculaEntregas(sbtCalcMes);
}
