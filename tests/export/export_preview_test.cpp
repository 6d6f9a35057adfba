#include "tests/export/export_fixture.h"

#include "platform/db/connection.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

namespace cmptest {
namespace {

using ExportPreviewScreen = ExportScreenTest;
using hostfw::db::Params;

const QString kJanuaryFoot =
    "Total: 2 filial(is) de destino, 5 dia(s) incluído(s), 1 excluído(s) (1 manual(is)), 1 "
    "mantido(s); 0 filial(is) ignorada(s), 0 recusada(s).";

// Row texts of the preview grid: branch, periodicity, state and the four counts.
std::vector<std::string> gridRows(const QAbstractItemModel& m)
{
    std::vector<std::string> out;
    for (int r = 0; r < m.rowCount(); ++r) {
        std::string row;
        for (int c : {0, 2, 4, 5, 6, 7, 8})
            row += (c ? " " : "") + m.index(r, c).data().toString().toStdString();
        out.push_back(row);
    }
    return out;
}

// 0002 has two days of its own in January, both added by hand: the 8th, which the export
// removes, and the 14th, which the origin has too. Enter goes on, Esc stops.
TEST_F(ExportPreviewScreen, ShowsEachDestinationAndPeriodicityAndTheBuyerGoesOnOrStops)
{
    addDays("0002", "01", {"2030-01-08", "2030-01-14"});
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "Enter" : "Esc");
        runExport([&] {
            pickCodes({"0002", "0003"});
            click("sbtFilialDest");
            click("rbtTodasPeri");
            relay().clear();
            ui().clear();
            answerPreview(goOn, [](hostfw::GridDialog& preview) {
                EXPECT_EQ(preview.windowTitle(), "Prévia da Exportação");
                const QAbstractItemModel& m = *preview.grid()->model();
                EXPECT_EQ(gridRows(m), (std::vector<std::string>{
                                           "0002 01 Exportar 1 1 1 1", "0002 02 Exportar 1 0 0 0",
                                           "0003 01 Exportar 2 0 0 0",
                                           "0003 02 Exportar 1 0 0 0"}));
                EXPECT_EQ(m.headerData(7, Qt::Horizontal).toString().simplified(), "Manuais excl.");
                // The row that loses a day added by hand stands out.
                EXPECT_TRUE(m.index(0, 0).data(Qt::FontRole).value<QFont>().bold());
                EXPECT_FALSE(m.index(1, 0).data(Qt::FontRole).isValid());
                EXPECT_EQ(preview.findChild<QLabel*>("lblRodape")->text(), kJanuaryFoot);
                EXPECT_EQ(QApplication::focusWidget(), preview.grid());
            });
            if (goOn)
                ui().alertAnswers.push_back(hostfw::alFirstButton);
            click("sbtImportExport");
            EXPECT_TRUE(errors().empty());
            EXPECT_EQ(relay().calls("GetPrevExporta").size(), 1u);
            EXPECT_EQ(relay().calls("SetExporta").size(), goOn ? 1u : 0u);
            EXPECT_EQ(ui().shown.size(), goOn ? 3u : 1u); // preview, confirmation, success
        });
        // What the preview told is what the run wrote: the 7th added, the 8th removed.
        const std::vector<std::string> expected =
            goOn ? std::vector<std::string>{"2030-01-07", "2030-01-14"}
                 : std::vector<std::string>{"2030-01-08", "2030-01-14"};
        EXPECT_EQ(serverDays("0002", "01"), expected);
    }
}

// A thousand more branches: one row per destination and periodicity in a grid that scrolls,
// the totals at the foot, and the dialog no taller than the screen it came from.
TEST_F(ExportPreviewScreen, AThousandDestinationsStayOneScrollableSummary)
{
    h().db().execute("BEGIN");
    for (int i = 0; i < 1000; ++i)
        h().db().execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, IDCNTRRESC, DTPROC)"
                         " VALUES (:C, :N, 'N', '2030-01-01')",
                         Params()
                             .set("C", std::to_string(5000 + i))
                             .set("N", "Loja " + std::to_string(5000 + i)));
    h().db().execute("COMMIT");
    const auto before = serverDays("5999", "01");
    runExport([&] {
        click("rbtTodas");
        click("rbtTodasPeri");
        answerPreview(false, [&](hostfw::GridDialog& preview) {
            const QAbstractItemModel& m = *preview.grid()->model();
            // 0002 to 0011 and the thousand, two periodicities each; 0012 is rescinded.
            EXPECT_EQ(m.rowCount(), 1010 * 2 + 1);
            EXPECT_EQ(m.index(0, 0).data().toString(), "0002");
            EXPECT_EQ(m.index(m.rowCount() - 1, 0).data().toString(), "5999");
            EXPECT_GT(preview.grid()->verticalScrollBar()->maximum(), 0);
            EXPECT_LE(preview.height(), form()->height() * 3);
            EXPECT_EQ(preview.findChild<QLabel*>("lblRodape")->text(),
                      "Total: 1010 filial(is) de destino, 3030 dia(s) incluído(s), 0 "
                      "excluído(s) (0 manual(is)), 0 mantido(s); 1 filial(is) ignorada(s), 0 "
                      "recusada(s).");
        });
        click("sbtImportExport");
        EXPECT_TRUE(relay().calls("SetExporta").empty());
    });
    EXPECT_EQ(serverDays("5999", "01"), before);
}

// The cells of a column whose text the grid cannot show whole as the dialog opens: cut by its
// width (elided) or out of the view until the buyer scrolls.
std::vector<std::string> cutCells(const QTableView& grid, int column)
{
    const QAbstractItemModel& m = *grid.model();
    const int margin = 2 * (grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    const int right = grid.columnViewportPosition(column) + grid.columnWidth(column);
    std::vector<std::string> out;
    for (int r = 0; r < m.rowCount(); ++r) {
        const QModelIndex i = m.index(r, column);
        const QVariant font = i.data(Qt::FontRole);
        const QFontMetrics fm(font.isValid() ? font.value<QFont>() : grid.font());
        const QString text = i.data().toString();
        if (fm.horizontalAdvance(text) + margin > grid.columnWidth(column)
            || right > grid.viewport()->width())
            out.push_back(text.toStdString());
    }
    return out;
}

// The reason of a row left out or refused reads whole at the size the preview opens with, the
// longest the demo gives among them; so do the codes, states and counts. Long names may give
// way (their whole text is the cell's tool tip).
TEST_F(ExportPreviewScreen, ItsColumnsShowTheirTextsWholeAtTheSizeItOpensWith)
{
    const struct {
        const char* what;
        std::vector<std::string> picked; // empty: every branch
        const char* reason;
    } cases[] = {
        {"every branch, the rescinded left out", {}, "Filial com contrato rescindido."},
        {"a rescinded branch picked", {"0002", "0012"}, "Filial 0012 com contrato rescindido."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        runExport([&] {
            if (c.picked.empty()) {
                click("rbtTodas");
            } else {
                pickCodes(c.picked);
                click("sbtFilialDest");
            }
            click("rbtTodasPeri");
            answerPreview(false, [&](hostfw::GridDialog& preview) {
                const QTableView& grid = *preview.grid();
                const QAbstractItemModel& m = *grid.model();
                ASSERT_EQ(m.headerData(9, Qt::Horizontal).toString().simplified(), "Motivo");
                std::vector<std::string> reasons;
                for (int r = 0; r < m.rowCount(); ++r)
                    if (!m.index(r, 9).data().toString().isEmpty())
                        reasons.push_back(m.index(r, 9).data().toString().toStdString());
                EXPECT_THAT(reasons, ::testing::Contains(std::string(c.reason)));
                EXPECT_EQ(grid.horizontalScrollBar()->value(), 0);
                for (int column : {0, 2, 4, 5, 6, 7, 8, 9}) {
                    SCOPED_TRACE(m.headerData(column, Qt::Horizontal).toString().toStdString());
                    EXPECT_THAT(cutCells(grid, column), ::testing::IsEmpty());
                }
                const QModelIndex name = m.index(0, 1);
                EXPECT_EQ(name.data(Qt::ToolTipRole).toString().toStdString(),
                          name.data().toString().toStdString());
                // Within the screen it opens on.
                const QRect room = preview.screen()->availableGeometry();
                EXPECT_LE(preview.width(), room.width());
                EXPECT_LE(preview.height(), room.height());
            });
            click("sbtImportExport");
        });
    }
}

} // namespace
} // namespace cmptest
