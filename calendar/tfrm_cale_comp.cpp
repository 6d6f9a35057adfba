/*
 * Opens, loads and closes the calendar screen around one server connection and one data set,
 * cdsCaleComp. The first activation sets the header up from the mode; later ones only check
 * whether that mode has changed. GetCaleComp does nothing while cdsCaleComp is active, so a fresh
 * load has to close it first. Each load records the branch and periodicity it came from, and
 * requireLoadedHeader compares them with the header before a change may go out. Days not yet sent
 * sit in the change log of cdsCaleComp, which reload and FormClose read before dropping them.
 */
#include "calendar/tfrm_cale_comp.h"

#include "shared/cale_comp_vars.h"
#include "platform/core/errors.h"
#include "platform/core/host_ui.h"
#include "platform/core/session.h"
#include "platform/ui/focus_tracker.h"
#include "platform/ui/tbtn_pesquisa.h"
#include "platform/ui/tdb_calendar.h"
#include "platform/ui/tmask_edit.h"
#include "platform/ui/tspin_edit.h"
#include "calendar/change_handler_off.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>

#include <algorithm>

using hostfw::CallArg;
using hostfw::FocusTracker;
using hostfw::TDBCalendar;
using hostfw::TfrmPadraoGrid;
using State = hostfw::ClientDataSet::State;

void TfrmCaleComp::FormCreate()
{
    boPrimAtivacao = true;
    {
        hostfw::BusyScope busy(0);
        netCaleComp.connect();
    }
    TfrmPadraoGrid::FormCreate();
}

void TfrmCaleComp::FormActivate()
{
    update();
    if (!boPrimAtivacao) {
        followMode();
        return;
    }
    showModeBranch();
    speYear->setValue(hostfw::Date::today().year());
    if (!boConsulta) {
        inSelectDbc = 0;
        for (int m = 1; m <= 12; ++m) {
            // The day goes to 1 before the month changes, because a day such as 31 does not exist
            // in every month.
            dbc[m - 1]->setDateElement(TDBCalendar::Day, 1);
            dbc[m - 1]->setDateElement(TDBCalendar::Month, m);
        }
        medCdFilialEnter();
    }
    // Reached only when the setup above went through; after an exception the next activation runs
    // it again.
    boPrimAtivacao = false;
}

void TfrmCaleComp::showModeBranch()
{
    const std::string branch = boConsulta ? stFilialC : hostfw::FiliProc();
    // Held to the end of the method, so that setText below does not run medCdFilialChange as if
    // the user had typed a branch.
    const auto muted =
        cmp::Internal::changeHandlerOff(*medCdFilial, [this] { medCdFilialChange(); });
    qryFilial.close();
    qryFilial.paramByName("P_CDFILIAL").setAsString(branch);
    qryFilial.paramByName("P_TCDFILIAL").setAsString(" ");
    qryFilial.open();
    medCdFilial->setText(QString::fromStdString(branch));
    edtNmFilial->setText(QString::fromStdString(qryFilial.fieldByName("NMFILIAL").asString()));
    const bool editable = !boConsulta && !hostfw::ModuFili();
    medCdFilial->setEnabled(editable);
    btpFilial->setEnabled(editable);
    lblFilial->setEnabled(editable);
    if (!boConsulta)
        stCDFILIAL = branch;
    // Stored last: if the query fails, followMode still finds the old mode here and sets the
    // header up again.
    m_headerConsult = boConsulta;
    m_headerBranch = branch;
}

void TfrmCaleComp::followMode()
{
    const std::string branch = boConsulta ? stFilialC : hostfw::FiliProc();
    // Outside a consult the branch is not compared, so one the user has typed survives. Going from
    // a consult to normal mode differs in boConsulta; a consult moving from branch 2 to branch 3
    // differs in the branch. Both rebuild the header.
    if (boConsulta == m_headerConsult && (!boConsulta || branch == m_headerBranch))
        return;
    // The header, the loaded calendar and what the commands send must agree: a screen that
    // was consulting another branch goes back to the processing branch, and a new consulted
    // branch replaces the one shown.
    showModeBranch();
    if (cdsCaleComp.active())
        reload();
    runStateHandlerDirectly();
}

void TfrmCaleComp::FormClose(CloseAction& action)
{
    // Asked before anything is torn down, so a No leaves the connection open and the screen
    // usable.
    if (!discardOnCloseAgreed()) {
        action = caNone;
        return;
    }
    boTelaCriada = false;
    netCaleComp.disconnect();
    TfrmPadraoGrid::FormClose(action);
}

void TfrmCaleComp::GetCaleComp()
{
    if (cdsCaleComp.active() || medCdFilial->text().isEmpty()
        || medCdPeriodicidade->text().isEmpty())
        return;
    {
        hostfw::BusyScope busy(6, msgPadrao.Msg("GetCaleComp"));
        const std::string year = std::to_string(speYear->value());
        const std::string periodicity = medCdPeriodicidade->text().toStdString();
        hostfw::CallResult result;
        if (boConsulta)
            result = netCaleComp.call("GetCaleComp",
                                      {CallArg::ref(stFilialC), periodicity, year});
        else
            result = netCaleComp.call("GetCaleComp",
                                      {medCdFilial->text().toStdString(), periodicity, year});
        // The loaded branch and periodicity are stored only after this check, so a failed load
        // leaves the earlier pair in place.
        const nlohmann::json packet = hostfw::CheckResultServ(result, true, 0);
        m_loadedBranch = boConsulta ? stFilialC : medCdFilial->text().toStdString();
        m_loadedPeriodicity = periodicity;
        followHeaderDays();
        // A null packet still gives an active, empty data set, so the tests on active() treat a
        // calendar without days as loaded.
        if (packet.is_null())
            cdsCaleComp.createDataSet();
        else
            cdsCaleComp.setData(packet);
        GetOrigCaleComp();
    }
    // The state handler looks days up in this copy, which leaves the current record of cdsCaleComp
    // where it is.
    cdsCaleCompAux.copyFrom(cdsCaleComp);
    // The copy may come without its index, whether or not it announced the load.
    if (cdsCaleCompAux.indexName() != "IndCale")
        cdsCaleCompAuxBeforeGetRecords();
    // A month that already has the focus gets no new enter event after a load, so its handler is
    // called here to set the commands from the new days.
    if (auto* calendar = qobject_cast<TDBCalendar*>(focusedControl());
        calendar && std::find(dbc.begin(), dbc.end(), calendar) != dbc.end())
        GenericOnEnter(calendar);
}

void TfrmCaleComp::GetPesqCaleComp()
{
    hostfw::BusyScope busy(6, msgPadrao.Msg("GetPesqCaleComp"));
    const hostfw::CallResult result =
        netCaleComp.call("GetPesqCaleComp", {medCdFilial->text().toStdString()});
    const nlohmann::json packet = hostfw::CheckResultServ(result, true, 0);
    if (packet.is_null())
        cdsPesqCaleComp.close();
    else
        cdsPesqCaleComp.setData(packet);
}

void TfrmCaleComp::sbtVerificarClick()
{
    discardPendingAndReload();
}

void TfrmCaleComp::reload()
{
    // Read before the close, since pendingDays returns nothing for an inactive data set.
    const std::vector<std::string> dropped = pendingDays();
    cdsCaleComp.close();
    if (!dropped.empty()) {
        std::string list;
        for (const std::string& day : dropped)
            list += (list.empty() ? "" : ", ") + day;
        hostfw::hostUi().showMessage(msgPadrao.Msg("Pend_Descartado") + " " + list + ".",
                                     hostfw::DialogType::Information, hostfw::mbOK, 0);
    }
    GetCaleComp();
}

void TfrmCaleComp::discardPendingAndReload()
{
    cdsCaleComp.close();
    GetCaleComp();
}

bool TfrmCaleComp::discardOnCloseAgreed()
{
    std::vector<std::string> days = pendingDays();
    const bool inserting = cdsCaleComp.active()
                           && (cdsCaleComp.state() == State::Insert
                               || cdsCaleComp.state() == State::Edit);
    // The day of the record under edit is added unless the change log already lists it, so
    // 05/03/2024 is named once.
    if (inserting) {
        const hostfw::Variant day = cdsCaleComp.fieldByName("DTENTREGA").value();
        const std::string shown = day.isEmpty() ? "" : day.toDate().format("dd/mm/yyyy");
        if (!shown.empty() && std::find(days.begin(), days.end(), shown) == days.end())
            days.push_back(shown);
    }
    if (days.empty() && !inserting)
        return true;
    std::string list;
    for (const std::string& day : days)
        list += (list.empty() ? "" : ", ") + day;
    std::string question = msgPadrao.Msg("Fechar_Descartar");
    // Without days the placeholder goes together with its space and brackets, the 5 characters of
    // " (%1)". The message has to contain that exact text, as replace throws when find returns
    // npos.
    if (list.empty()) // an insert whose day could not be read
        question.replace(question.find(" (%1)"), 5, "");
    else
        question.replace(question.find("%1"), 2, list);
    if (hostfw::hostUi().showMessage(question, hostfw::DialogType::Confirmation,
                                     hostfw::mbYes | hostfw::mbNo, 0)
        != hostfw::mrYes)
        return false;
    if (inserting)
        cdsCaleComp.cancel();
    return true;
}

std::vector<std::string> TfrmCaleComp::pendingDays() const
{
    std::vector<std::string> out;
    if (!cdsCaleComp.active())
        return out;
    for (const hostfw::Variant& v : cdsCaleComp.pendingColumnValues("DTENTREGA"))
        if (!v.isEmpty())
            out.push_back(v.toDate().format("dd/mm/yyyy"));
    return out;
}

void TfrmCaleComp::requireLoadedHeader() const
{
    const std::string branch = medCdFilial->text().toStdString();
    const std::string periodicity = medCdPeriodicidade->text().toStdString();
    // Compared as text, so "01" and "1" count as different branches.
    if (cdsCaleComp.active() && branch == stCDFILIAL && periodicity == stCDPERIENTR
        && branch == m_loadedBranch && periodicity == m_loadedPeriodicity)
        return;
    hostfw::AbortWith(msgPadrao.Msg("Cab_Alterado"));
}

void TfrmCaleComp::cdsCaleCompAfterOpen()
{
    for (TDBCalendar* calendar : dbc)
        if (calendar)
            calendar->refresh();
}

void TfrmCaleComp::cdsCaleCompAuxBeforeGetRecords()
{
    if (!cdsCaleCompAux.hasIndex("IndCale"))
        cdsCaleCompAux.addIndex("IndCale", "DTENTREGA", hostfw::ClientDataSet::ixCaseInsensitive);
    cdsCaleCompAux.setIndexName("IndCale");
}

QWidget* TfrmCaleComp::focusedControl() const
{
    // The application has no focus widget while another program is active; the form's own focus
    // child then stands in, so switching windows does not by itself change the commands.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus))
        focus = focusWidget();
    return focus ? FocusTracker::outerWidget(focus) : nullptr;
}

bool TfrmCaleComp::headerHasFocus() const
{
    QWidget* focus = focusedControl();
    return focus && (focus == medCdFilial || focus == medCdPeriodicidade || focus == speYear);
}
