/*
 * Asks the server what an export would do and shows the answer in a modal grid before anything is
 * copied. The packet goes into cdsPrevExporta, from which the visible columns, the totals and the
 * marked rows are derived. A single refused row turns the dialog into a report that can only be
 * closed; otherwise the user may continue or cancel. The data set is filled anew on each call and
 * closed before returning.
 */
#include "export/tfrm_export_cale_comp.h"

#include "platform/core/host_ui.h"
#include "platform/core/session.h"
#include "platform/net/net_connection.h"
#include "platform/ui/grid_dialog.h"

#include <QPushButton>

#include <set>

namespace {

struct Column {
    const char* field;
    const char* label;
    int width;
};

// The grid's columns (in the packet's order); the rest of the packet stays hidden.
const Column kColumns[] = {
    {"CDFILIAL", "Filial", 6},         {"NMFILIAL", "Nome", 24},
    {"CDPERIENTR", "Per.", 4},         {"NMPERIENTR", "Periodicidade", 18},
    {"IDSITUACAO", "Situação", 10},    {"QTINCL", "Incluídos", 9},
    {"QTEXCL", "Excluídos", 9},        {"QTEXCLMAN", "Manuais excl.", 12},
    {"QTMANT", "Mantidos", 9},         {"DSMOTIVO", "Motivo", 30},
};

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

bool TfrmExportCaleComp::PrevExporta(const std::string& origin, const std::string& destinations,
                                     const std::string& allFlag, const hostfw::Date& firstDay,
                                     const hostfw::Date& lastDay)
{
    {
        // The busy state ends with this block, before the dialog waits for the user.
        hostfw::BusyScope busy(6, msgPadrao.Msg("Prev_Calc"));
        // Copies: what the server writes back belongs to the run, not to the preview.
        const hostfw::CallResult result = netCaleComp.call(
            "GetPrevExporta",
            {origin, stListaPeriEntr, destinations, allFlag, hostfw::Variant(firstDay),
             hostfw::Variant(lastDay), m_grouping->code(), hostfw::Operador()});
        cdsPrevExporta.setData(hostfw::CheckResultServ(result, true, 0));
    }
    // Everything is hidden first, so a field that the server adds to the packet does not appear
    // until it is listed in kColumns.
    for (hostfw::Field* f : cdsPrevExporta.fields())
        f->setVisible(false);
    for (const Column& c : kColumns) {
        hostfw::Field& f = cdsPrevExporta.fieldByName(c.field);
        f.setVisible(true);
        f.setDisplayLabel(c.label);
        f.setDisplayWidth(c.width);
    }

    // Totals, and the rows to stand out: manual days lost, or a refusal.
    const auto states = cdsPrevExporta.columnValues("IDSITUACAO");
    const auto branches = cdsPrevExporta.columnValues("CDFILIAL");
    const auto manual = cdsPrevExporta.columnValues("QTEXCLMAN");
    // Holds one flag per row; the three columns above are read by the same row index.
    std::vector<bool> marked(states.size(), false);
    // Sets, because the foot counts branches while the packet can hold several rows per branch.
    // Rows 0001/E, 0001/E and 0002/R give one exported and one refused. A branch whose rows differ
    // in state is counted under each of those states.
    std::set<std::string> exported, skipped, refused;
    const auto sum = [this](const char* field) {
        long long total = 0;
        for (const auto& v : cdsPrevExporta.columnValues(field))
            total += v.isEmpty() ? 0 : v.toInteger();
        return total;
    };
    const long long added = sum("QTINCL");
    const long long removed = sum("QTEXCL");
    const long long manualRemoved = sum("QTEXCLMAN");
    const long long kept = sum("QTMANT");
    for (std::size_t i = 0; i < states.size(); ++i) {
        const std::string state = states[i].toText();
        const std::string branch = branches[i].toText();
        (state == "E" ? exported : state == "R" ? refused : skipped).insert(branch);
        // The empty test comes first, so only a quantity that is present is converted.
        marked[i] = state == "R" || (!manual[i].isEmpty() && manual[i].toInteger() > 0);
    }

    hostfw::GridDialog dialog(QStringLiteral("frmPrevExporta"), q(msgPadrao.Msg("Prev_Titulo")),
                              this);
    // Only the normal heading takes the origin and the two months; the refusal text is used as it
    // stands.
    dialog.setHeading(
        refused.empty()
            ? q(msgPadrao.Msg("Prev_Cabec"))
                  .arg(q(origin), q(firstDay.format("mm/yyyy")), q(lastDay.format("mm/yyyy")))
            : q(msgPadrao.Msg("Prev_Recusa")));
    // QString::arg fills the lowest-numbered marker left, so the order of these calls decides
    // which total lands on which marker. Changing it means changing the text of Prev_Rodape too.
    dialog.setFoot(q(msgPadrao.Msg("Prev_Rodape"))
                       .arg(exported.size())
                       .arg(added)
                       .arg(removed)
                       .arg(manualRemoved)
                       .arg(kept)
                       .arg(skipped.size())
                       .arg(refused.size()));
    // The flags are captured by copy, and a row outside them counts as unmarked: with 3 rows, -1
    // and 3 both give false.
    dialog.setRowMark([marked](int row) {
        return row >= 0 && static_cast<std::size_t>(row) < marked.size() && marked[row];
    });
    // Changes only the text shown for the state. A state other than E or R reads as ignored, in
    // line with its being counted among the skipped.
    dialog.setCellText([this](int, const QString& field, const QString& text) {
        if (field != QLatin1String("IDSITUACAO"))
            return text;
        return q(msgPadrao.Msg(text == "E"   ? "Prev_Exporta"
                               : text == "R" ? "Prev_Recusada"
                                             : "Prev_Ignora"));
    });
    // The codes name the branch and the periodicity; the reason must read whole.
    dialog.setNarrowable({QStringLiteral("NMFILIAL"), QStringLiteral("NMPERIENTR")});
    dialog.setSource(&dtsPrevExporta);
    // With a refusal there is no accept button, only one that closes.
    if (refused.empty()) {
        dialog.setAcceptButton(QStringLiteral("sbtContinuar"), q(msgPadrao.Msg("Prev_Continuar")));
        dialog.setStopButton(QStringLiteral("sbtCancelar"), q(msgPadrao.Msg("Prev_Cancelar")));
    } else {
        dialog.setStopButton(QStringLiteral("sbtFechar"), q(msgPadrao.Msg("Prev_Fechar")));
    }
    hostfw::hostUi().runModal(dialog);
    // Refusals are tested again here, so the result is false with them however the dialog was
    // closed.
    const bool goOn = refused.empty() && dialog.wasAccepted();
    // Closed only after the dialog has ended, because the grid reads its rows from it.
    cdsPrevExporta.close();
    return goOn;
}
