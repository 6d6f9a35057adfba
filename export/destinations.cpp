/*
 * Keeps the two choices that the export is run with, the destination branches and the
 * periodicities. Each is a text: "T" when everything is chosen, empty when nothing has been
 * picked, otherwise what the pick list wrote into it. Switching a radio button resets its text,
 * and Validacao later refuses an empty one. The events of the branch grouping are passed on to the
 * shared selector, whose members replace the plain branch query when a grouping is filled in.
 */
#include "export/tfrm_export_cale_comp.h"

#include "shared/day_type_text.h"
#include "platform/core/host_ui.h"
#include "platform/core/session.h"
#include "platform/core/text.h"
#include "platform/ui/pesquisa_lista.h"
#include "platform/ui/tbutton_flat.h"
#include "platform/ui/tmask_edit.h"

#include <QRadioButton>

void TfrmExportCaleComp::rbtTodasClick()
{
    stListaFiliDest = "T";
    // Lista is off once Todas has been selected, so this disables the pick button.
    sbtFilialDest->setEnabled(rbtLista->isChecked());
}

void TfrmExportCaleComp::rbtListaClick()
{
    stListaFiliDest.clear();
    sbtFilialDest->setEnabled(rbtLista->isChecked());
}

void TfrmExportCaleComp::rbtListaKeyDown(int key)
{
    if (key == Qt::Key_F9)
        sbtFilialDestClick();
}

void TfrmExportCaleComp::sbtFilialDestClick()
{
    // Drops the members loaded for an earlier grouping before deciding where the branches come
    // from.
    m_grouping->emptyMembers();
    // Without a grouping, the offer comes from a query on the origin code and the current
    // operator.
    if (m_grouping->blank()) {
        qryFilialDest.close();
        qryFilialDest.paramByName("P_CDFILIAL").setAsString(medCdFilial->text().toStdString());
        qryFilialDest.paramByName("P_CDOPERADOR").setAsString(hostfw::Operador());
        qryFilialDest.open();
        hostfw::PesquisaLista(dtsFilialDest, "CDFILIAL", msgPadrao.Msg("Filial"), false,
                              stListaFiliDest);
        return;
    }
    {
        // The inner block ends the busy state before the modal pick list opens.
        hostfw::BusyScope busy(6);
        m_grouping->loadMembers();
    }
    // Also with no members: the pick list then says it has nothing to offer.
    hostfw::PesquisaLista(m_grouping->dtsFiliAgrupFili, "CDFILIAL", msgPadrao.Msg("Filial"),
                          false, stListaFiliDest);
}

void TfrmExportCaleComp::rbtTodasPeriClick()
{
    stListaPeriEntr = "T";
    sbtPeriEntr->setEnabled(rbtListaPeri->isChecked());
}

void TfrmExportCaleComp::rbtListaPeriClick()
{
    stListaPeriEntr.clear();
    sbtPeriEntr->setEnabled(rbtListaPeri->isChecked());
}

void TfrmExportCaleComp::rbtListaPeriKeyDown(int key)
{
    if (key == Qt::Key_F9)
        sbtPeriEntrClick();
}

void TfrmExportCaleComp::sbtPeriEntrClick()
{
    // Closed first so that reopening runs the query again and the list shows current rows.
    qryPeriEntr.close();
    qryPeriEntr.open();
    hostfw::PesquisaLista(dtsPeriEntr, "CDPERIENTR", msgPadrao.Msg("PERIODICIDADE"), false,
                          stListaPeriEntr);
}

std::string TfrmExportCaleComp::qryPeriEntrIDTIPODIAGetText(const hostfw::Field& field) const
{
    return cmp::dayTypeText(msgPadrao, field.asString());
}

void TfrmExportCaleComp::medAgrupFilialChange()
{
    m_grouping->medAgrupFilialChange();
}

void TfrmExportCaleComp::medAgrupFilialExit()
{
    Vd_AgrupFilial();
}

void TfrmExportCaleComp::Vd_AgrupFilial()
{
    m_grouping->Vd_AgrupFilial();
}

void TfrmExportCaleComp::btnAgrupFilialBeforePesq()
{
    m_grouping->btnAgrupFilialBeforePesq();
}

void TfrmExportCaleComp::btnAgrupFilialAfterPesq()
{
    m_grouping->btnAgrupFilialAfterPesq();
}
