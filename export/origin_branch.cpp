/*
 * Handles the origin branch, whether typed or picked from the lookup. A typed code is adjusted,
 * looked up in qryFilial for its name and then checked through GetCaleCompExp for a purchase
 * calendar; a failure returns the focus to the code. A picked code comes from the same server
 * call, made for all branches. Both paths share cdsCaleComp, so each call replaces the rows of the
 * one before.
 */
#include "export/tfrm_export_cale_comp.h"

#include "platform/core/errors.h"
#include "platform/core/host_ui.h"
#include "platform/core/text.h"
#include "platform/net/net_connection.h"
#include "platform/ui/tbutton_flat.h"
#include "platform/ui/tmask_edit.h"

#include <QLineEdit>
#include <QRadioButton>

namespace {

// "£": the argument not given, in either position of GetCaleCompExp.
const std::string kNotGiven = "\u00a3";

} // namespace

void TfrmExportCaleComp::medCdFilialChange()
{
    edtNmFilial->clear();
    const bool hasCode = !medCdFilial->text().isEmpty();
    rbtTodas->setEnabled(hasCode);
    rbtLista->setEnabled(hasCode);
    // The pick button needs both an origin code and the list choice.
    sbtFilialDest->setEnabled(hasCode && rbtLista->isChecked());
    if (!rbtLista->isEnabled())
        stListaFiliDest.clear();
}

void TfrmExportCaleComp::medCdFilialExit()
{
    Vd_Filial();
}

void TfrmExportCaleComp::getCaleCompExp(const std::string& branch, const std::string& all)
{
    hostfw::BusyScope busy(6);
    const hostfw::CallResult result = netCaleComp.call("GetCaleCompExp", {branch, all});
    const nlohmann::json packet = hostfw::CheckResultServ(result, true, 0);
    // A null packet becomes an open, empty data set, which the callers can test or show.
    if (packet.is_null())
        cdsCaleComp.createDataSet();
    else
        cdsCaleComp.setData(packet);
}

std::string TfrmExportCaleComp::openOriginBranch()
{
    const std::string code = hostfw::Ajusta(medCdFilial->text().toStdString(), 4);
    // Writing the code can run medCdFilialChange, which clears the name, so callers fill
    // edtNmFilial only after this method returns.
    medCdFilial->setText(QString::fromStdString(code));
    qryFilial.close();
    qryFilial.paramByName("P_CDFILIAL").setAsString(code);
    qryFilial.paramByName("P_TCDFILIAL").setAsString(" ");
    qryFilial.open();
    return code;
}

void TfrmExportCaleComp::Vd_Filial()
{
    // A blank code is let through, so the user can leave the field empty.
    if (hostfw::EmptyString(medCdFilial->text().toStdString()))
        return;
    try {
        const std::string code = openOriginBranch();
        if (qryFilial.isEmpty())
            hostfw::AbortWith(msgPadrao.Msg("Fil_N_Cad"));
        edtNmFilial->setText(
            QString::fromStdString(qryFilial.fieldByName("NMFILIAL").asString()));
        getCaleCompExp(code, kNotGiven);
        if (cdsCaleComp.isEmpty())
            hostfw::AbortWith(msgPadrao.Msg("Fil_N_CalComp"));
    } catch (...) {
        // Whatever failed, the focus goes back to the code before the error travels on.
        medCdFilial->setFocus();
        throw;
    }
}

void TfrmExportCaleComp::btpFilialBeforePesq()
{
    getCaleCompExp(kNotGiven, "T");
}

void TfrmExportCaleComp::btpFilialAfterPesq()
{
    // The code goes first: its change handler clears the name written on the next line.
    medCdFilial->setText(QString::fromStdString(cdsCaleComp.fieldByName("CDFILIAL").asString()));
    edtNmFilial->setText(QString::fromStdString(cdsCaleComp.fieldByName("NMFILIAL").asString()));
}
