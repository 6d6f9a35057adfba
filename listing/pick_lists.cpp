/*
 * Runs the two pick lists and builds the branch text for the report. The choices land in the
 * shared stListaFili and stListaPeri, which the output checks and the query parameters read later.
 * For branches, a blank grouping offers the server's whole GetFilial answer and a filled one only
 * its members.
 */
#include "listing/tfrm_list_cale_comp.h"

#include "shared/list_cale_comp_vars.h"
#include "platform/core/errors.h"
#include "platform/core/host_ui.h"
#include "platform/core/session.h"
#include "platform/net/net_connection.h"
#include "platform/ui/pesquisa_lista.h"
#include "platform/ui/tbtn_pesquisa.h"

#include <QRadioButton>

void TfrmListCaleComp::sbtPeriClick(QObject* /*sender*/)
{
    // Closing first makes the query run again on each click, so the list shows the table's current
    // rows.
    qryPeriEntr.close();
    qryPeriEntr.open();
    if (qryPeriEntr.isEmpty())
        hostfw::AbortWith(msgPadrao.Msg("P_N_CAD"));
    hostfw::PesquisaLista(dtsPeriEntr, "CDPERIENTR", msgPadrao.Msg("PERI"), false, stListaPeri);
}

void TfrmListCaleComp::sbtFiliClick(QObject* /*sender*/)
{
    m_grouping->emptyMembers();
    if (m_grouping->blank()) {
        sbtFili->setDataSource(&dtsFilial);
        {
            // The inner block ends the busy state before a message or the pick list appears.
            hostfw::BusyScope busy(6);
            const nlohmann::json packet = hostfw::CheckResultServ(
                netCaleComp.call("GetFilial", {hostfw::Operador()}), true, 0);
            if (packet.is_null())
                cdsFilial.emptyDataSet();
            else
                cdsFilial.setData(packet);
        }
        if (cdsFilial.isEmpty())
            hostfw::AbortWith(msgPadrao.Msg("F_Cad"));
        hostfw::PesquisaLista(dtsFilial, "CDFILIAL", msgPadrao.Msg("FILIAL"), false,
                              stListaFili);
        return;
    }
    sbtFili->setDataSource(&dtsFiliAgrupFili());
    {
        hostfw::BusyScope busy(6);
        m_grouping->loadMembers();
    }
    if (cdsFiliAgrupFili().isEmpty())
        hostfw::AbortWith(msgPadrao.Msg("F_Cad_Grup"));
    hostfw::PesquisaLista(dtsFiliAgrupFili(), "CDFILIAL", "Filial", false, stListaFili);
}

std::string TfrmListCaleComp::MontaListaFili()
{
    if (!rbtTodosFili->isChecked())
        return stListaFili;
    if (m_grouping->blank())
        return "T";
    m_grouping->loadMembers();
    hostfw::ClientDataSet& members = cdsFiliAgrupFili();
    std::string list(1, '_');
    for (members.first(); !members.eof(); members.next()) {
        list += members.fieldByName("CDFILIAL").asString();
        list += '_';
    }
    return list;
}
