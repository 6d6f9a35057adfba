/*
 * Shows the change batches of the loaded branch and periodicity in a modal dialog and lets the
 * buyer undo one of them. Batches come from the server a page at a time, pile up in one packet and
 * are handed to a local dataset that feeds the grid. Scrolling or moving to the end fetches the
 * next page, and an undo reads the list again from the top. The calendar behind the dialog is
 * reloaded once, after the dialog closes, if something was undone.
 */
#include "calendar/tfrm_cale_comp.h"

#include "shared/cale_comp_vars.h"
#include "platform/core/errors.h"
#include "platform/core/guard.h"
#include "platform/core/host_ui.h"
#include "platform/core/messages.h"
#include "platform/net/net_connection.h"
#include "platform/ui/grid_dialog.h"

#include <QDateTime>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTableView>

namespace {

// Batches asked at a time: the history of a busy series grows for years.
constexpr int kPage = 100;

// The dialog's own catalogue.
const hostfw::TMessages& historyMessages()
{
    static const hostfw::TMessages messages({
        "Hist_Titulo|Histórico de Alterações",
        "Hist_Cabec|Alterações do calendário de compras da filial %1, periodicidade %2, da "
        "mais recente para a mais antiga. Desfazer devolve os dias do lote escolhido ao que "
        "eram antes dele; desfaça primeiro os lotes mais recentes que mexeram nos mesmos dias.",
        "Hist_Rodape|%1 lote(s) de alteração.",
        "Hist_RodapeMais|%1 lote(s) de alteração mais recentes; os anteriores aparecem ao "
        "rolar até o fim da lista.",
        "Hist_Vazio|Não há alterações registradas para esta filial e periodicidade.",
        "Hist_Carrega|Lendo o histórico de alterações...",
        "Hist_Desfazendo|Desfazendo a alteração...",
        "Hist_Desfazer|&Desfazer",
        "Hist_Fechar|&Fechar",
        "Hist_NaoSel|Escolha na lista o lote a desfazer.",
        "Hist_Confirma|Desfazer o lote %1 de %2 (%3)? Os dias que ele alterou voltarão a ser "
        "como eram antes dele, em todas as filiais que ele alterou.",
        "Hist_Desfeito|O lote %1 foi desfeito.",
    });
    return messages;
}

QString msg(const char* key)
{
    return QString::fromStdString(historyMessages().Msg(key));
}

// The time is kept in UTC; the buyer reads his own.
QString localTime(const QString& utcText)
{
    // A text ending in Z is read as UTC: 2024-03-05T17:30:00Z shows as 05/03/2024 14:30 where the
    // clock is three hours behind. A text that does not parse is shown as it came.
    const QDateTime utc = QDateTime::fromString(utcText, Qt::ISODate);
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"))
                         : utcText;
}

struct Column {
    const char* field;
    const char* label;
};

// The columns the grid shows, with their labels. The names must match the fields of the server's
// packet, since show() looks each one up; a field not listed here stays hidden.
const Column kColumns[] = {
    {"NRLOTE", "Lote"},
    {"DTHRALTER", "Data / Hora"},
    {"CDOPERADOR", "Operador"},
    {"NMOPERADOR", "Nome"},
    {"DSALTERACAO", "Alteração"},
    {"QTINCL", "Incluídos"},
    {"QTEXCL", "Excluídos"},
    {"QTFILIAIS", "Filiais"},
    {"NRLOTEDESFPOR", "Desfeito pelo lote"},
};

} // namespace

void TfrmCaleComp::mnuHistoricoClick()
{
    // With a day being edited or inserted, or the dataset closed, the click does nothing, so an
    // undo and its reload can't cut across an edit.
    if (dtsPadrao.state() != hostfw::ClientDataSet::State::Browse)
        return;
    requireLoadedHeader();

    // Declared before the dialog, so they outlive it: the grid reads from this source, and the
    // dialog's callbacks hold references to these locals.
    hostfw::ClientDataSet cdsHistorico("cdsHistorico");
    hostfw::DataSource dtsHistorico(&cdsHistorico);
    // The batches read so far, as one packet, and where the next page starts (0: none left).
    nlohmann::json shown;
    long long next = 0;
    // Fetches one page; 0 asks for the newest batches. The cursor goes by reference, so the call
    // can leave in it where the following page starts. It reaches next only after the result has
    // been checked, so a page that failed can be asked for again.
    auto fetch = [&](long long before) {
        hostfw::BusyScope busy(1, historyMessages().Msg("Hist_Carrega"));
        long long cursor = before;
        nlohmann::json page = hostfw::CheckResultServ(
            netCaleComp.call("GetHistCaleComp", {stCDFILIAL, stCDPERIENTR, hostfw::Variant(kPage),
                                                 hostfw::CallArg::ref(cursor)}),
            true, 0);
        next = cursor;
        return page;
    };
    // Hands the whole packet to the dataset again, then sets visibility and labels afresh, because
    // the fields are those of the data just set.
    auto show = [&] {
        cdsHistorico.setData(shown);
        for (hostfw::Field* f : cdsHistorico.fields())
            f->setVisible(false);
        for (const Column& c : kColumns) {
            hostfw::Field& f = cdsHistorico.fieldByName(c.field);
            f.setVisible(true);
            f.setDisplayLabel(c.label);
        }
    };
    auto load = [&] {
        shown = fetch(0);
        show();
    };
    load();
    if (cdsHistorico.isEmpty()) {
        hostfw::hostUi().showMessage(historyMessages().Msg("Hist_Vazio"),
                                     hostfw::DialogType::Information, hostfw::mbOK, 0);
        return;
    }

    hostfw::GridDialog dialog(QStringLiteral("frmHistCaleComp"), msg("Hist_Titulo"), this);
    dialog.setHeading(msg("Hist_Cabec").arg(QString::fromStdString(stCDFILIAL),
                                            QString::fromStdString(stCDPERIENTR)));
    auto showTotals = [&] {
        dialog.setFoot(msg(next != 0 ? "Hist_RodapeMais" : "Hist_Rodape")
                           .arg(cdsHistorico.recordCount()));
    };
    showTotals();
    dialog.setCellText([](int, const QString& field, const QString& text) {
        return field == QLatin1String("DTHRALTER") ? localTime(text) : text;
    });
    // The operator's code stands for him where the screen is narrow.
    dialog.setNarrowable({QStringLiteral("NMOPERADOR")});
    dialog.setSource(&dtsHistorico);

    // The older batches, once the buyer reaches the end of those shown: by scrolling near the
    // bottom or by moving to the last row (End, Page Down, the arrows). The grid keeps its
    // place.
    QTableView* grid = dialog.grid();
    QScrollBar* bar = grid->verticalScrollBar();
    // Keeps loadMore from starting again while a load is at work: restoring the row and the scroll
    // position below sets off the same two signals that ask for more.
    bool loadingMore = false;
    auto loadMore = [&] {
        if (next == 0 || loadingMore)
            return;
        loadingMore = true;
        const auto done = qScopeGuard([&] { loadingMore = false; });
        // Older batches are added at the end, so the row number still points to the same batch
        // after the data is replaced.
        const int row = dialog.currentRow();
        const int scrolled = bar->value();
        const nlohmann::json page = fetch(next);
        for (const nlohmann::json& r : page.at("rows"))
            shown["rows"].push_back(r);
        show();
        dialog.refresh();
        if (row >= 0)
            grid->selectRow(row);
        bar->setValue(scrolled);
        showTotals();
    };
    QObject::connect(bar, &QScrollBar::valueChanged, &dialog, [&](int value) {
        // Within one page step of the bottom is near enough: with a maximum of 90 and a page step
        // of 20, loading starts at 70. Value 0 is left out, so a list resting at its top doesn't
        // load by itself.
        if (!loadingMore && value > 0 && value >= bar->maximum() - bar->pageStep())
            hostfw::runGuarded(loadMore);
    });
    // Connected after setSource(), because a Qt view gets a new selection model whenever its model
    // is set, and a connection to the old one would go quiet.
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, &dialog,
                     [&](const QModelIndex& current) {
                         if (!loadingMore && current.isValid()
                             && current.row() >= grid->model()->rowCount() - 1)
                             hostfw::runGuarded(loadMore);
                     });

    // The row of a batch among those read, -1 when not read.
    auto rowOf = [&](long long batch) {
        const auto batches = cdsHistorico.columnValues("NRLOTE");
        for (std::size_t i = 0; i < batches.size(); ++i)
            if (batches[i].toInteger() == batch)
                return int(i);
        return -1;
    };

    bool undone = false;
    QPushButton* undo = dialog.addButton(QStringLiteral("sbtDesfazer"), msg("Hist_Desfazer"), [&] {
        const int row = dialog.currentRow();
        if (row < 0)
            hostfw::AbortWith(historyMessages().Msg("Hist_NaoSel"));
        auto text = [&](const char* field) {
            return QString::fromStdString(cdsHistorico.columnValues(field).at(row).toText());
        };
        const long long batch = cdsHistorico.columnValues("NRLOTE").at(row).toInteger();
        // The first arg fills %1; the second fills %2 and %3 in one pass, so a percent sign in the
        // change's description is not taken for a placeholder.
        const QString question = msg("Hist_Confirma")
                                     .arg(batch)
                                     .arg(localTime(text("DTHRALTER")), text("DSALTERACAO"));
        if (hostfw::hostUi().showMessage(question.toStdString(),
                                         hostfw::DialogType::Confirmation,
                                         hostfw::mbYes | hostfw::mbNo, 0)
            != hostfw::mrYes)
            return;
        {
            hostfw::BusyScope busy(1, historyMessages().Msg("Hist_Desfazendo"));
            hostfw::CheckResultServ(
                netCaleComp.call("DesfazCaleComp", {hostfw::CallArg::raw(batch)}), true, 0);
        }
        // Set as soon as the server has accepted the undo, so the calendar is reloaded on closing
        // even if reading the list again fails.
        undone = true;
        // Read again as far as the batch undone, and stay on it: the undo's own batch comes
        // first now, and a second Desfazer must not undo the undo.
        {
            loadingMore = true;
            const auto done = qScopeGuard([&] { loadingMore = false; });
            load();
            // A batch that was in row 120 is not in the first 100 after load(), so the next page
            // is added and it turns up in row 121, below the undo's own batch. The loop also ends
            // when no page is left, and then no row is selected.
            while (rowOf(batch) < 0 && next != 0) {
                const nlohmann::json page = fetch(next);
                for (const nlohmann::json& r : page.at("rows"))
                    shown["rows"].push_back(r);
                show();
            }
            dialog.refresh();
            const int again = rowOf(batch);
            if (again >= 0) {
                grid->selectRow(again);
                grid->scrollTo(grid->model()->index(again, 0));
            }
        }
        showTotals();
        hostfw::hostUi().showMessage(msg("Hist_Desfeito").arg(batch).toStdString(),
                                     hostfw::DialogType::Information, hostfw::mbOK, 0);
    });
    // Consulting a branch changes nothing.
    undo->setEnabled(!boConsulta);
    dialog.setStopButton(QStringLiteral("sbtFechar"), msg("Hist_Fechar"));
    hostfw::hostUi().runModal(dialog);
    // One reload serves however many batches were undone while the dialog was open.
    if (undone) {
        reload();
        runStateHandlerDirectly();
    }
}
