/*
 * Deletes a delivery day, a month or a year from the calendar. The delete button only opens a
 * menu, enabling its day and month items by the processing date and the deliveries found. Each
 * item asks for confirmation, then calls its own server method, and the calendar is reloaded
 * afterwards.
 */
#include "calendar/tfrm_cale_comp.h"

#include "shared/cale_comp_vars.h"
#include "platform/core/host_ui.h"
#include "platform/core/session.h"
#include "platform/core/text.h"
#include "platform/ui/tbutton_flat.h"
#include "platform/ui/tdb_calendar.h"

#include <QAction>
#include <QMenu>
#include <QScopeGuard>

using hostfw::CallArg;

void TfrmCaleComp::sbtExcluirClick()
{
    const DayOf day = dayOf(requireSelected());
    cdsCaleCompAux.setFiltered(true);
    {
        // Lifts the filter even if an exception leaves the block; otherwise cdsCaleCompAux would
        // go on hiding the other months.
        const auto unfilter = qScopeGuard([this] { cdsCaleCompAux.setFiltered(false); });
        cdsCaleCompAux.setFilter("MONTH(DTENTREGA) = " + hostfw::StrZero(day.month, 2, 0));
        boMesEntrega = !cdsCaleCompAux.isEmpty();
    }

    const hostfw::Date procDate = hostfw::DataProc(hostfw::FiliProc());
    const DayOf proc{procDate.year(), procDate.month(), procDate.day()};
    // A month counts from its first day. With processing date 15/03/2024 and 10/03/2024 selected,
    // the day item is disabled, but the month item may be enabled because 01/03 is not after
    // 10/03.
    const DayOf procMonth{procDate.year(), procDate.month(), 1};
    mnuDia->setEnabled(proc <= day && boDiaEntrega);
    mnuMes->setEnabled(procMonth <= day && boMesEntrega);

    const QPoint below(sbtExcluir->x(), sbtExcluir->y() + sbtExcluir->height());
    pmnExcluir->popup(sbtExcluir->parentWidget()->mapToGlobal(below));
}

void TfrmCaleComp::deleteOnServer(const std::string& method,
                                  const std::vector<hostfw::CallArg>& args)
{
    {
        hostfw::BusyScope busy(1, msgPadrao.Msg("DelCaleComp"));
        // Throws when the server refuses, so the reload below happens only after a successful
        // deletion.
        hostfw::CheckResultServ(netCaleComp.call(method, args), true, 0);
    }
    reload();
    runStateHandlerDirectly();
}

// Returns no day when a record is being edited or the user does not answer yes; a missing
// selection or unloaded header is dealt with before the question appears.
std::optional<cmp::DayOf> TfrmCaleComp::confirmedDeletionDay()
{
    const DayOf day = dayOf(requireSelected());
    if (dtsPadrao.state() != hostfw::ClientDataSet::State::Browse)
        return std::nullopt;
    requireLoadedHeader();
    if (msgMensagensPadroes.ShowMsg("Excl", hostfw::DialogType::Confirmation,
                                    hostfw::mbYes | hostfw::mbNo, 0)
        != hostfw::mrYes)
        return std::nullopt;
    return day;
}

void TfrmCaleComp::mnuDiaClick()
{
    const std::optional<DayOf> day = confirmedDeletionDay();
    if (!day)
        return;
    m_refDate = toDate(*day);
    deleteOnServer("DelCaleCompDia", {CallArg::ref(stCDFILIAL), CallArg::ref(stCDPERIENTR),
                                      CallArg::ref(m_refDate)});
}

void TfrmCaleComp::mnuMesClick()
{
    const std::optional<DayOf> day = confirmedDeletionDay();
    if (!day)
        return;
    // Month and year as the server method receives them: March 2024 gives "03/2024".
    m_refMonth = hostfw::StrZero(day->month, 2, 0) + "/" + std::to_string(day->year);
    deleteOnServer("DelCaleCompMes",
                   {CallArg::ref(stCDFILIAL), CallArg::ref(stCDPERIENTR),
                    CallArg(hostfw::Variant(hostfw::DataProc(hostfw::FiliProc()))),
                    CallArg::ref(m_refMonth)});
}

void TfrmCaleComp::mnuAnoClick()
{
    const std::optional<DayOf> day = confirmedDeletionDay();
    if (!day)
        return;
    // The month and year deletions also send the processing date; the day deletion sends just the
    // chosen date.
    m_refDataProc = hostfw::DataProc(hostfw::FiliProc());
    m_refYear = std::to_string(day->year);
    deleteOnServer("DelCaleCompAno", {CallArg::ref(stCDFILIAL), CallArg::ref(stCDPERIENTR),
                                      CallArg::ref(m_refDataProc), CallArg::ref(m_refYear)});
}
