/*
 * Keeps track of the selected month and works out from it which commands are on. The selection is
 * held in the colours: setSelectedLook paints a month in the window colour and selectedCalendar
 * finds it by that colour, while inSelectDbc holds the number of the month entered last. Entering
 * a month or moving its day first posts a record under edit, then runs dtsPadraoStateChange, which
 * compares the selected day with the loaded days and the processing date. Entering the header
 * greys the months and switches the selection's commands off. A new year re-dates the months and
 * reloads.
 */
#include "calendar/tfrm_cale_comp.h"

#include "calendar/colors.h"
#include "shared/cale_comp_vars.h"
#include "platform/core/errors.h"
#include "platform/core/host_ui.h"
#include "platform/core/session.h"
#include "platform/ui/tbtn_pesquisa.h"
#include "platform/ui/tbutton_flat.h"
#include "platform/ui/tdb_calendar.h"
#include "platform/ui/tmask_edit.h"
#include "platform/ui/tspin_edit.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScopeGuard>

using hostfw::TDBCalendar;
using hostfw::TfrmPadraoGrid;

using namespace cmp::Internal;
using State = hostfw::ClientDataSet::State;

TDBCalendar* TfrmCaleComp::selectedCalendar() const
{
    for (TDBCalendar* calendar : dbc)
        if (calendar->color() == clWindow())
            return calendar;
    return nullptr;
}

TfrmCaleComp::DayOf TfrmCaleComp::dayOf(const TDBCalendar& calendar)
{
    return {calendar.dateElement(TDBCalendar::Year), calendar.dateElement(TDBCalendar::Month),
            calendar.dateElement(TDBCalendar::Day)};
}

std::optional<TfrmCaleComp::DayOf> TfrmCaleComp::selectedDate() const
{
    if (TDBCalendar* calendar = selectedCalendar())
        return dayOf(*calendar);
    return std::nullopt;
}

TDBCalendar& TfrmCaleComp::requireSelected() const
{
    TDBCalendar* calendar = selectedCalendar();
    if (!calendar)
        hostfw::Abort();
    return *calendar;
}

// The year has to be checked beforehand; the state handler tests usableYear before both of its
// calls.
hostfw::Date TfrmCaleComp::toDate(const DayOf& day)
{
    return hostfw::Date(day.year, day.month, day.day);
}

// month runs from 1 to 12 while the arrays start at 0. The colour set here is the selection
// itself, so painting a month in clWindow() by other means would select it.
void TfrmCaleComp::setSelectedLook(int month, bool selected)
{
    QPalette pal = lbl[month - 1]->palette();
    pal.setColor(QPalette::WindowText, selected ? clBlack() : clGray());
    lbl[month - 1]->setPalette(pal);
    dbc[month - 1]->setColor(selected ? clWindow() : clSilver());
}

void TfrmCaleComp::postPending()
{
    if (cdsCaleComp.state() == State::Edit || cdsCaleComp.state() == State::Insert)
        cdsCaleComp.post();
}

void TfrmCaleComp::runStateHandlerDirectly()
{
    // With the flag off, dtsPadraoStateChange skips the base form's handler and only recomputes
    // this screen's controls. The guard sets it to true even after an exception; otherwise later
    // state changes would go on bypassing the base.
    boPassarChange = false;
    const auto restore = qScopeGuard([] { boPassarChange = true; });
    dtsPadraoStateChange();
}

void TfrmCaleComp::GenericOnEnter(TDBCalendar* sender)
{
    // Posting comes first: if it aborts, the earlier selection stays as it was.
    postPending();
    const int n = sender->tag();
    if (n != inSelectDbc) {
        // Going from March to May with inSelectDbc at 3 paints 5 as selected, greys 3 and stores
        // 5. Zero means there is no earlier month to grey.
        setSelectedLook(n, true);
        if (inSelectDbc != 0)
            setSelectedLook(inSelectDbc, false);
        inSelectDbc = n;
    }
    if (inSelectDbc == 1)
        setSelectedLook(1, true);
    runStateHandlerDirectly();
}

void TfrmCaleComp::GenericChange(TDBCalendar* /*sender*/)
{
    postPending();
    runStateHandlerDirectly();
}

namespace {

// A year the server and the date type can hold; the spin buttons step past both ends.
bool usableYear(int year)
{
    return year >= 1 && year <= 9999;
}

} // namespace

void TfrmCaleComp::dtsPadraoStateChange()
{
    if (boPassarChange)
        TfrmPadraoGrid::dtsPadraoStateChange();
    const State state = dtsPadrao.state();
    const bool browse = state == State::Browse;

    // Selection facts; each needs the one before.
    std::optional<DayOf> selected = selectedDate();
    // Without a selection or a loaded copy these stay an invalid date and year 0, so
    // notBeforeProcDate comes out false.
    hostfw::Date procDate;
    int procYear = 0;
    if (selected && cdsCaleCompAux.active()) {
        boDiaEntrega = usableYear(selected->year)
                       && cdsCaleCompAux.locate("DTENTREGA",
                                                {hostfw::Variant(toDate(*selected))});
        boAnoEntrega = !cdsCaleCompAux.isEmpty();
        procDate = hostfw::DataProc(hostfw::FiliProc());
        procYear = procDate.year();
        if (boConsulta) {
            sbtExcluir->setEnabled(false);
            mnuExcluir->setEnabled(false);
        } else {
            // Deleting goes by year, not by day. With a processing date of 15/03/2024 and
            // 10/03/2024 selected, deletion and the year calculation can be on, while including
            // and the month calculation stay off because the day itself is past.
            const bool canDelete = selected->year >= procYear && boAnoEntrega && browse;
            sbtExcluir->setEnabled(canDelete);
            mnuExcluir->setEnabled(canDelete);
        }
    }
    const bool dateUsable = selected && usableYear(selected->year);
    const bool notBeforeProcDate =
        dateUsable && procDate.valid() && toDate(*selected) >= procDate;
    const bool notBeforeProcYear = dateUsable && selected->year >= procYear;

    if (boConsulta) {
        for (QWidget* w : std::initializer_list<QWidget*>{
                 sbtAlterar, sbtProcurar, sbtExportar, sbtIncluir, sbtCalcAno, sbtCalcMes,
                 medCdFilial, btpFilial, lblFilial})
            w->setEnabled(false);
        for (QAction* a : {mnuAlterar, mnuProcurar, mnuExportar, mnuIncluir, mnuCalcAno,
                           mnuCalcMes})
            a->setEnabled(false);
        sbtVerificar->setEnabled(true);
        mnuVerificar->setEnabled(true);
    } else {
        const bool headerFocus = headerHasFocus();
        sbtAlterar->setEnabled(false);
        mnuAlterar->setEnabled(false);
        sbtProcurar->setEnabled(false);
        mnuProcurar->setEnabled(false);
        const bool canInclude = notBeforeProcDate && browse && !headerFocus && !boDiaEntrega;
        sbtIncluir->setEnabled(canInclude);
        mnuIncluir->setEnabled(canInclude);
        // Follows the delete button, so it must come after that button has been set.
        sbtVerificar->setEnabled(sbtExcluir->isEnabled());
        mnuVerificar->setEnabled(mnuExcluir->isEnabled());
        sbtCalcAno->setEnabled(notBeforeProcYear && browse && !headerFocus);
        // A periodicity of type R shuts off the month calculation only; the year calculation stays
        // available.
        const bool recurring =
            qryPeri.active() && qryPeri.fieldByName("IDTIPODIA").asString() == "R";
        sbtCalcMes->setEnabled(notBeforeProcDate && browse && !headerFocus && !recurring);
        mnuCalcAno->setEnabled(sbtCalcAno->isEnabled());
        mnuCalcMes->setEnabled(sbtCalcMes->isEnabled());
        const bool branchEditable = state != State::Insert && !hostfw::ModuFili();
        medCdFilial->setEnabled(branchEditable);
        lblFilial->setEnabled(branchEditable);
        btpFilial->setEnabled(branchEditable);
        // Never disabled outside a consult (branch mode answers with its message), but a
        // consult of the same screen before this one left them disabled.
        sbtExportar->setEnabled(true);
        mnuExportar->setEnabled(true);
    }

    if (browse) {
        // Days waiting in the change log can be cancelled even though no record is under edit.
        const bool pending = cdsCaleComp.active() && cdsCaleComp.changeCount() > 0;
        sbtCancelar->setEnabled(pending);
        mnuCancelar->setEnabled(pending);
    }

    // During an insert these fields are locked, so periodicity and year cannot change under the
    // record being entered.
    const bool notInserting = state != State::Insert;
    for (QWidget* w : std::initializer_list<QWidget*>{medCdPeriodicidade, lblPeriodicidade,
                                                       btpServico, speYear, lblYear})
        w->setEnabled(notInserting);

    QWidget* focus = focusedControl();
    for (TDBCalendar* calendar : dbc)
        calendar->setShowCurrentDay(calendar == focus);
}

void TfrmCaleComp::setCalendarsEnabled(bool enabled)
{
    for (TDBCalendar* calendar : dbc)
        calendar->setEnabled(enabled);
    // The scroll box is a stop only while the months cannot take the focus, so that leaving
    // the header has somewhere to go; with the months enabled Tab goes from the year to them.
    scbFormulario->setFocusPolicy(enabled ? Qt::NoFocus : Qt::StrongFocus);
}

void TfrmCaleComp::scbFormularioEnter()
{
    // Leaving the header has just loaded and enabled the months: the focus goes on into the
    // selected (or first) one, after this focus change, so that entering it selects it. A
    // click on a month has already taken the focus there.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked when the queued call runs, because the focus may have moved or the months
            // been disabled in between. Qt drops the call if the form is destroyed first.
            if (!scbFormulario->hasFocus() || !dbc[0]->isEnabled())
                return;
            TDBCalendar* target = selectedCalendar();
            (target ? target : dbc[0])->setFocus(Qt::TabFocusReason);
        },
        Qt::QueuedConnection);
}

void TfrmCaleComp::Habilitar(bool enable)
{
    // Only enabling is refused without a periodicity; disabling goes through.
    if (enable && medCdPeriodicidade->text().isEmpty())
        return;
    setCalendarsEnabled(enable);
    m_yearViewEnabled = enable;
    followHeaderDays();
}

bool TfrmCaleComp::headerShowsLoaded() const
{
    return medCdFilial->text().toStdString() == m_loadedBranch
           && medCdPeriodicidade->text().toStdString() == m_loadedPeriodicity;
}

void TfrmCaleComp::followHeaderDays()
{
    const bool show = m_yearViewEnabled && headerShowsLoaded();
    // Nothing is done when the data source already stands as wanted, since switching it runs the
    // state handler.
    if (show == dtsPadrao.enabled())
        return;
    dtsPadrao.setEnabled(show);
    // The switch ran the state handler, which knows no header rule: in the header no month is
    // selected and the selection's commands stay off.
    if (QWidget* focus = QApplication::focusWidget(); focus && panRestInge->isAncestorOf(focus))
        panRestIngeEnter();
}

void TfrmCaleComp::panRestIngeEnter()
{
    for (int m = 1; m <= 12; ++m)
        setSelectedLook(m, false);
    for (QWidget* w : std::initializer_list<QWidget*>{
             sbtIncluir, sbtExcluir, sbtVerificar, sbtCalcAno, sbtCalcMes})
        w->setEnabled(false);
    for (QAction* a : {mnuIncluir, mnuExcluir, mnuVerificar})
        a->setEnabled(false);
    if (boConsulta) {
        for (QAction* a : {mnuCalcAno, mnuCalcMes, mnuExportar})
            a->setEnabled(false);
        sbtExportar->setEnabled(false);
    } else {
        // Both buttons were switched off above, so this turns their menu entries off as well.
        mnuCalcAno->setEnabled(sbtCalcAno->isEnabled());
        mnuCalcMes->setEnabled(sbtCalcMes->isEnabled());
    }
}

void TfrmCaleComp::speYearChange()
{
    try {
        const int year = speYear->value();
        for (int m = 1; m <= 12; ++m) {
            TDBCalendar* calendar = dbc[m - 1];
            // Detached because a change event between the two calls would post and recompute with
            // the new month but the old year.
            attachCalendarChange(calendar, false);
            calendar->setDateElement(TDBCalendar::Month, m);
            calendar->setDateElement(TDBCalendar::Year, year);
            attachCalendarChange(calendar, true);
        }
        reload();
    } catch (const hostfw::EAbort&) {
        // The server's message has been shown; the year field stays usable.
    } catch (const std::exception& e) {
        // Not passed on, so typing goes on; still not hidden from the user.
        hostfw::hostUi().showError(e.what());
    }
    // An exception inside the loop can leave a month without its handler; this pass restores it.
    // After a normal run it attaches a second time, which attachCalendarChange has to tolerate.
    for (TDBCalendar* calendar : dbc)
        attachCalendarChange(calendar, true);
    // Comes after the reload, whose state changes may have turned commands on again.
    panRestIngeEnter();
}
