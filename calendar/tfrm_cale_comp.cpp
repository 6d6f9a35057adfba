#include "calendar/tfrm_cale_comp.h"

#include "module/cale_comp_vars.h"
#include "platform/core/errors.h"
#include "platform/core/host_ui.h"
#include "platform/core/session.h"
#include "platform/ui/focus_tracker.h"
#include "platform/ui/tbtn_pesquisa.h"
#include "platform/ui/tdb_calendar.h"
#include "platform/ui/tmask_edit.h"
#include "platform/ui/tspin_edit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

using hostfw::CallArg;

void TfrmCaleComp::FormCreate()
{
    boPrimAtivacao = true;
    {
        hostfw::BusyScope busy(0);
        netCaleComp.connect();
    }
    TfrmPadraoGrid::FormCreate();
}

void TfrmCaleComp::netCaleCompBeforeConnect()
{
    netCaleComp.host = hostfw::WebURL();
    netCaleComp.port = hostfw::WebPort();
    netCaleComp.tls = hostfw::session().webTls;
}

void TfrmCaleComp::FormActivate()
{
    update();
    if (!boPrimAtivacao)
        return;
    const int currentYear = hostfw::Date::today().year();
    if (boConsulta) {
        qryFilial.paramByName("P_CDFILIAL").setAsString(stFilialC);
        qryFilial.paramByName("P_TCDFILIAL").setAsString(" ");
        qryFilial.open();
        medCdFilial->setText(QString::fromStdString(stFilialC));
        edtNmFilial->setText(QString::fromStdString(qryFilial.fieldByName("NMFILIAL").asString()));
        medCdFilial->setEnabled(false);
        btpFilial->setEnabled(false);
        lblFilial->setEnabled(false);
        speYear->setValue(currentYear);
        boPrimAtivacao = false;
        return;
    }
    medCdFilial->onChange = nullptr;
    const std::string& filiProc = hostfw::FiliProc();
    medCdFilial->setText(QString::fromStdString(filiProc));
    qryFilial.paramByName("P_CDFILIAL").setAsString(filiProc);
    qryFilial.paramByName("P_TCDFILIAL").setAsString(" ");
    qryFilial.open();
    edtNmFilial->setText(QString::fromStdString(qryFilial.fieldByName("NMFILIAL").asString()));
    stCDFILIAL = filiProc;
    medCdFilial->setEnabled(!hostfw::ModuFili());
    btpFilial->setEnabled(!hostfw::ModuFili());
    medCdFilial->onChange = [this] { medCdFilialChange(); };
    speYear->setValue(currentYear);
    inSelectDbc = 0;
    for (int m = 1; m <= 12; ++m) {
        dbc[m - 1]->setDateElement(TDBCalendar::Day, 1);
        dbc[m - 1]->setDateElement(TDBCalendar::Month, m);
    }
    medCdFilialEnter();
    boPrimAtivacao = false;
}

void TfrmCaleComp::FormClose(CloseAction& action)
{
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
        const nlohmann::json packet = hostfw::CheckResultServ(result, true, 0);
        if (packet.is_null())
            cdsCaleComp.createDataSet();
        else
            cdsCaleComp.setData(packet);
    }
    cdsCaleCompAux.copyFrom(cdsCaleComp);
    // The copy may come without its index, whether or not it announced the load.
    if (cdsCaleCompAux.indexName() != "IndCale")
        cdsCaleCompAuxBeforeGetRecords();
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
    reload();
}

void TfrmCaleComp::reload()
{
    cdsCaleComp.close();
    GetCaleComp();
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
