#include "calendar/tfrm_cale_comp.h"

#include "shared/cale_comp_vars.h"
#include "platform/core/errors.h"
#include "platform/core/host_ui.h"
#include "platform/ui/tdb_calendar.h"
#include "platform/ui/tmask_edit.h"

using hostfw::TDBCalendar;
using hostfw::TfrmPadraoGrid;

using State = hostfw::ClientDataSet::State;

void TfrmCaleComp::sbtIncluirClick()
{
    requireLoadedHeader();
    TfrmPadraoGrid::sbtIncluirClick();
    if (cdsCaleComp.state() != State::Edit && cdsCaleComp.state() != State::Insert)
        return;
    // Only the month of the new day takes input while it is being inserted.
    TDBCalendar* selected = selectedCalendar();
    for (TDBCalendar* calendar : dbc)
        calendar->setEnabled(calendar == selected);
}

void TfrmCaleComp::sbtConfirmarClick()
{
    TfrmPadraoGrid::sbtConfirmarClick();
    setCalendarsEnabled(true);
}

void TfrmCaleComp::sbtCancelarClick()
{
    // Outside an insert, Cancelar drops the days a refused save left waiting.
    if (cdsCaleComp.state() == State::Browse && cdsCaleComp.changeCount() > 0) {
        discardPendingAndReload();
        runStateHandlerDirectly();
        return;
    }
    TfrmPadraoGrid::sbtCancelarClick();
    setCalendarsEnabled(true);
}

void TfrmCaleComp::cdsCaleCompBeforeInsert()
{
    // Without a selected month there is no day to add; the insert is given up silently.
    const DayOf day = dayOf(requireSelected());
    if (stIDDIANUTIL != "S")
        return;
    qryVerificaDiaUtil.close();
    qryVerificaDiaUtil.paramByName("P_CDFILIAL").setAsString(stCDFILIAL);
    qryVerificaDiaUtil.paramByName("P_DATA").setAsDate(toDate(day));
    qryVerificaDiaUtil.open();
    if (!qryVerificaDiaUtil.isEmpty())
        hostfw::AbortWith(msgPadrao.Msg("DT_FERIADO"));
}

void TfrmCaleComp::cdsCaleCompAfterInsert()
{
    cdsCaleComp.fieldByName("DTENTREGA").setAsDateTime(toDate(dayOf(requireSelected())));
}

void TfrmCaleComp::cdsCaleCompBeforePost()
{
    cdsCaleComp.fieldByName("CDFILIAL").setAsString(medCdFilial->text().toStdString());
    cdsCaleComp.fieldByName("CDPERIENTR").setAsString(medCdPeriodicidade->text().toStdString());
    setCalendarsEnabled(true);

    cdsCaleCompAux.insert();
    try {
        for (const char* name : {"CDFILIAL", "CDPERIENTR"})
            cdsCaleCompAux.fieldByName(name).setAsString(cdsCaleComp.fieldByName(name).asString());
        for (const char* name : {"DTENTREGA", "DTANTPROXENT"})
            cdsCaleCompAux.fieldByName(name).setValue(cdsCaleComp.fieldByName(name).value());
        cdsCaleCompAux.post();
    } catch (...) {
        cdsCaleCompAux.cancel();
        throw;
    }
    hostfw::Seta_Campo_Null(cdsCaleComp);
}

void TfrmCaleComp::cdsCaleCompAfterPost()
{
    if (cdsCaleComp.changeCount() == 0)
        return;
    {
        hostfw::BusyScope busy(1, msgPadrao.Msg("SetCaleComp"));
        hostfw::CallResult result =
            netCaleComp.call("SetCaleComp", {hostfw::CallArg(cdsCaleComp.delta())});
        // The refused rows stay in the change log and go again with the next save: say so,
        // and how to drop them.
        if (!result.ok)
            result.message += (result.message.empty() ? "" : "\n\n")
                              + msgPadrao.Msg("Pend_Mantido");
        hostfw::CheckResultServ(result, true, 0);
    }
    cdsCaleComp.mergeChangeLog();
    cdsCaleCompAux.mergeChangeLog();
    reload();
    runStateHandlerDirectly();
}
