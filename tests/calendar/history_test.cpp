/*
 * Exercises the history of changes: a grid of numbered batches, latest first, from which a batch
 * can be undone. Batches come from real calculations and removals on the screen or are seeded in
 * bulk, and the dialog is then driven by a script that runs while it is shown. An undo is itself a
 * new batch at the top of the grid, so rows move down by one and the tests check that the
 * selection follows the batch. They compare the grid, the messages and the stored days, since a
 * refusal must leave these last untouched.
 */
#include "tests/calendar/calendar_fixture.h"

#include "platform/core/host_ui.h"
#include "platform/ui/grid_dialog.h"
#include "platform/ui/tdb_calendar.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <functional>

namespace cmptest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The helpers build on one another: openHistory hands the dialog to a test's script, the script
// undoes rows with undoRow, and questions and rowText read back what was asked and listed.
class History : public CalendarScreenTest {
protected:
    // Opens the history from the menu; `script` drives the dialog while it is shown.
    void openHistory(const std::function<void(hostfw::GridDialog&)>& script)
    {
        // The expectations of a test sit inside its script; without this flag a dialog that did
        // not open would skip them and the test would pass.
        bool ran = false;
        ui().modalScripts.push_back([&](hostfw::ModalForm& modal) {
            ran = true;
            // The cast to a reference throws if another form opened, so a script does not run on
            // the wrong dialog.
            auto& dialog = dynamic_cast<hostfw::GridDialog&>(modal);
            QApplication::processEvents();
            script(dialog);
        });
        action("mnuHistorico")->trigger();
        QApplication::processEvents();
        EXPECT_TRUE(ran) << "the history was not shown";
    }

    // Column texts of a grid row: batch, operator, what, added, removed, undone by.
    static std::string rowText(const QAbstractItemModel& m, int row)
    {
        // Column 0 gets no separator and the others get one in front. A batch that has not been
        // undone therefore ends in " | " with nothing after it, which the expected texts rely on.
        std::string out;
        for (int c : {0, 2, 4, 5, 6, 8})
            out += (c ? " | " : "") + m.index(row, c).data().toString().toStdString();
        return out;
    }

    // `count` batches of 0001/01 that changed nothing, written as the server records them.
    void seedBatches(int count)
    {
        // The recursive query counts from 1 to N and writes one batch per step in a single
        // statement. Only history is written; no delivery day changes.
        h().db().execute("WITH RECURSIVE G(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM G"
                         " WHERE I < :N) INSERT INTO CALEHIST (CDOPERADOR, DTHRALTER, NMMETODO,"
                         " DSARGUMENTOS) SELECT 'DEMO', '2030-03-15T12:00:00Z', 'DelCaleCompDia',"
                         " '[\"0001\",\"01\",\"2030-03-20\"]' FROM G",
                         hostfw::db::Params().set("N", count));
        // Links to 0001/01 each batch that has no series yet. Batches recorded by the screen
        // before this call keep their own link.
        h().db().execute("INSERT INTO CALEHISTSERIE (NRLOTE, CDFILIAL, CDPERIENTR)"
                         " SELECT NRLOTE, '0001', '01' FROM CALEHIST WHERE NRLOTE NOT IN"
                         " (SELECT NRLOTE FROM CALEHISTSERIE)");
    }

    // The confirmations asked so far.
    std::vector<std::string> questions()
    {
        // Reads the whole log of shown dialogs, so it counts from the last clearShown and not from
        // the last click.
        std::vector<std::string> out;
        for (const auto& shown : ui().shown)
            if (shown.kind == "message" && shown.type == hostfw::DialogType::Confirmation)
                out.push_back(shown.text);
        return out;
    }

    // Answers are queued before the click because the question and the closing message are shown
    // while the click is handled. A refused undo may not use both, which is why the tests that
    // expect a refusal clear messageAnswers afterwards.
    void undoRow(hostfw::GridDialog& dialog, int row)
    {
        dialog.grid()->selectRow(row);
        ui().messageAnswers.push_back(hostfw::mrYes); // the question
        ui().messageAnswers.push_back(hostfw::mrOk);  // done
        QTest::mouseClick(dialog.findChild<QPushButton*>("sbtDesfazer"), Qt::LeftButton);
        QApplication::processEvents();
    }
};

TEST_F(History, ListsTheSeriesBatchesAndUndoesTheChosenOne)
{
    open();
    loadCalendar("0001", "01");
    pickDay(3, 20);
    action("mnuCalcMes")->trigger(); // Mondays and Thursdays from 15 March
    const auto calculated = days("0001", "01");
    // Mondays 18 and 25 and Thursdays 21 and 28 March.
    ASSERT_EQ(calculated.size(), 4u);
    ASSERT_TRUE(cal(3)->isMarked(kYear, 3, 18));
    clearShown();
    openHistory([&](hostfw::GridDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Histórico de Alterações");
        // This reference is used after the undo too, so the test counts on the grid keeping the
        // same model when the list is read again.
        const QAbstractItemModel& m = *dialog.grid()->model();
        ASSERT_EQ(m.rowCount(), 1);
        // The number is read from the grid and reused in the expected texts, so the test does not
        // depend on how batches are numbered.
        const std::string batch = m.index(0, 0).data().toString().toStdString();
        EXPECT_EQ(rowText(m, 0),
                  batch
                      + " | DEMO | Cálculo de entregas a partir de 01/03/2030 (1 meses) | 4 | 0 | ");
        // A narrow screen may break a title onto two lines.
        EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString().simplified(), "Data / Hora");
        EXPECT_EQ(m.index(0, 1).data().toString().size(), 16) << "dd/MM/yyyy HH:mm";

        // Read before the undo, because afterwards row 0 belongs to the undo batch.
        const QString when = m.index(0, 1).data().toString();
        undoRow(dialog, 0);
        // The question names the batch, its time and what it did.
        EXPECT_THAT(questions(),
                    ElementsAre("Desfazer o lote " + batch + " de " + when.toStdString()
                      + " (Cálculo de entregas a partir de 01/03/2030 (1 meses))? Os dias que ele "
                        "alterou voltarão a ser como eram antes dele, em todas as filiais que ele "
                        "alterou."));
        ASSERT_EQ(m.rowCount(), 2);
        // The undo comes first; the selection stays on the batch undone.
        EXPECT_EQ(dialog.currentRow(), 1);
        EXPECT_EQ(m.index(dialog.currentRow(), 0).data().toString().toStdString(), batch);
        const std::string undo = m.index(0, 0).data().toString().toStdString();
        EXPECT_EQ(rowText(m, 0), undo + " | DEMO | Desfaz o lote " + batch + " | 0 | 4 | ");
        // Cuts the text at its last separator, leaving only the undone-by column, which must now
        // name the undo batch.
        EXPECT_EQ(rowText(m, 1).substr(rowText(m, 1).rfind('|')), "| " + undo);
        EXPECT_EQ(dialog.findChild<QLabel*>("lblRodape")->text(), "2 lote(s) de alteração.");
        EXPECT_TRUE(days("0001", "01").empty());
        // Escape closes the dialog and lets the menu action that opened it return.
        QTest::keyClick(dialog.grid(), Qt::Key_Escape);
    });
    EXPECT_TRUE(errors().empty());
    // The screen shows what the server now holds.
    EXPECT_FALSE(cal(3)->isMarked(kYear, 3, 18));
}

// "Não" leaves the batch as it is; a second Desfazer on the row just undone is refused, and the
// undo stands.
TEST_F(History, NoUndoesNothingAndASecondDesfazerLeavesTheUndoAlone)
{
    open();
    loadCalendar("0001", "01");
    pickDay(3, 20);
    action("mnuCalcMes")->trigger();
    const auto calculated = days("0001", "01");
    ASSERT_EQ(calculated.size(), 4u);
    clearShown();
    openHistory([&](hostfw::GridDialog& dialog) {
        const QAbstractItemModel& m = *dialog.grid()->model();
        auto* undo = dialog.findChild<QPushButton*>("sbtDesfazer");
        const std::string batch = m.index(0, 0).data().toString().toStdString();

        ui().messageAnswers.push_back(hostfw::mrNo);
        QTest::mouseClick(undo, Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_EQ(questions().size(), 1u);
        EXPECT_THAT(questions()[0], HasSubstr("Desfazer o lote " + batch + " de "));
        // The last thing shown is still the question, so "Não" produced neither a confirmation nor
        // an error.
        EXPECT_EQ(ui().shown.back().text, questions()[0]) << "nothing after the question";
        EXPECT_EQ(m.rowCount(), 1);
        EXPECT_EQ(days("0001", "01"), calculated);

        undoRow(dialog, 0);
        ASSERT_EQ(m.rowCount(), 2);
        // The second click acts on the current row. If the selection had stayed on row 0 it would
        // hit the undo batch, and the refusal below would be about something else.
        ASSERT_EQ(m.index(dialog.currentRow(), 0).data().toString().toStdString(), batch);
        const std::string undoBatch = m.index(0, 0).data().toString().toStdString();
        ASSERT_TRUE(days("0001", "01").empty());
        ASSERT_TRUE(errors().empty());

        ui().messageAnswers.push_back(hostfw::mrYes);
        QTest::mouseClick(undo, Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_THAT(errors()[0], HasSubstr("O lote " + batch + " já foi desfeito pelo lote "
                                           + undoBatch));
        // Still two rows: the refused attempt leaves no batch of its own.
        EXPECT_EQ(m.rowCount(), 2);
        EXPECT_TRUE(days("0001", "01").empty()) << "the undo stands";
        ui().messageAnswers.clear();
        QTest::keyClick(dialog.grid(), Qt::Key_Escape);
    });
}

// A batch of an older page, undone: the list is read again as far as that batch, and the
// selection stays on it.
TEST_F(History, AnUndoOnAnOlderPageStaysOnTheBatchUndone)
{
    open();
    loadCalendar("0001", "01");
    pickDay(3, 20);
    action("mnuCalcMes")->trigger(); // batch 1
    ASSERT_EQ(days("0001", "01").size(), 4u);
    // Seeding after the calculation makes batch 1 the oldest, so it lies beyond the first page of
    // 100.
    seedBatches(150); // 2 to 151, later and changing nothing
    clearShown();
    openHistory([&](hostfw::GridDialog& dialog) {
        QTableView* grid = dialog.grid();
        const QAbstractItemModel& m = *grid->model();
        // The End key brings in the remaining 51 batches, which puts batch 1 on row 150.
        QTest::keyClick(grid, Qt::Key_End);
        QApplication::processEvents();
        ASSERT_EQ(m.rowCount(), 151);
        ASSERT_EQ(m.index(150, 0).data().toInt(), 1);
        undoRow(dialog, 150);
        EXPECT_THAT(errors(), ::testing::IsEmpty());
        // The list grows to 152 with the undo on top, so batch 1 moves from row 150 to row 151.
        // Reading back just the first page would lose the row and the selection with it.
        ASSERT_EQ(m.rowCount(), 152);
        EXPECT_EQ(m.index(0, 0).data().toInt(), 152) << "the undo";
        EXPECT_EQ(dialog.currentRow(), 151);
        EXPECT_EQ(m.index(dialog.currentRow(), 0).data().toInt(), 1);
        // Column 8 names the batch that did the undoing, here 152.
        EXPECT_EQ(m.index(dialog.currentRow(), 8).data().toInt(), 152);
        // In view.
        const QRect cell = grid->visualRect(m.index(dialog.currentRow(), 0));
        EXPECT_TRUE(grid->viewport()->rect().intersects(cell));
        // Home and End still go to the ends of the list.
        QTest::keyClick(grid, Qt::Key_Home);
        EXPECT_EQ(dialog.currentRow(), 0);
        QTest::keyClick(grid, Qt::Key_Escape);
    });
    EXPECT_TRUE(days("0001", "01").empty());
}

TEST_F(History, AnUndoThatALaterChangeBlocksIsRefusedWithItsName)
{
    open();
    loadCalendar("0001", "01");
    pickDay(3, 20);
    action("mnuCalcMes")->trigger();
    // The 21st is one of the four calculated days. Removing it records a later batch on the same
    // series and leaves three days.
    pickDay(3, 21);
    ui().messageAnswers.push_back(hostfw::mrYes);
    action("mnuDia")->trigger();
    QApplication::processEvents();
    const auto before = days("0001", "01");
    ASSERT_EQ(before.size(), 3u);
    clearShown();
    openHistory([&](hostfw::GridDialog& dialog) {
        const QAbstractItemModel& m = *dialog.grid()->model();
        ASSERT_EQ(m.rowCount(), 2);
        const std::string later = m.index(0, 0).data().toString().toStdString();
        // Row 1 is the calculation. The removal on row 0 changed one of its days afterwards, so it
        // has to be undone first, and the message names it.
        undoRow(dialog, 1);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_THAT(errors()[0], HasSubstr("Desfaça antes o lote " + later + "."));
        EXPECT_EQ(m.rowCount(), 2) << "nothing was undone";
        ui().messageAnswers.clear();
        QTest::keyClick(dialog.grid(), Qt::Key_Escape);
    });
    EXPECT_EQ(days("0001", "01"), before);
}

TEST_F(History, ConsultingABranchShowsItsHistoryWithoutUndo)
{
    open();
    // The batch is made in normal mode, since the history of branch 0003 would otherwise be empty
    // when it is consulted.
    loadCalendar("0003", "01");
    pickDay(3, 20);
    action("mnuCalcMes")->trigger();
    open(hostfw::Variant("0003"));
    loadCalendar("", "01");
    clearShown();
    openHistory([&](hostfw::GridDialog& dialog) {
        EXPECT_EQ(dialog.grid()->model()->rowCount(), 1);
        EXPECT_FALSE(dialog.findChild<QPushButton*>("sbtDesfazer")->isEnabled());
        QTest::keyClick(dialog.grid(), Qt::Key_Escape);
    });
    EXPECT_TRUE(errors().empty());
}

// A long history comes a page at a time, the older batches as the list reaches its end: by
// scrolling near the bottom, by Page Down onto the last row, by End.
TEST_F(History, ALongHistoryLoadsItsOlderBatchesAsTheListReachesItsEnd)
{
    seedBatches(350);
    open();
    loadCalendar("0001", "01");
    clearShown();
    openHistory([&](hostfw::GridDialog& dialog) {
        QTableView* grid = dialog.grid();
        const QAbstractItemModel& m = *grid->model();
        auto foot = [&] { return dialog.findChild<QLabel*>("lblRodape")->text().toStdString(); };
        // Latest first, each batch once, none skipped between the pages.
        auto inOrder = [&] {
            // Row r must hold batch 350 - r: row 0 is 350 and row 349 is 1. A batch repeated or
            // skipped where two pages meet shifts the numbers after it and fails here.
            for (int r = 0; r < m.rowCount(); ++r)
                if (m.index(r, 0).data().toInt() != 350 - r)
                    return false;
            return true;
        };
        ASSERT_EQ(m.rowCount(), 100);
        EXPECT_EQ(foot(), "100 lote(s) de alteração mais recentes; os anteriores aparecem ao "
                          "rolar até o fim da lista.");
        EXPECT_EQ(dialog.currentRow(), 0);

        QScrollBar* bar = grid->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the grid must scroll";
        // Halfway down must not fetch anything; only the approach to the bottom does.
        bar->setValue(bar->maximum() / 2);
        QApplication::processEvents();
        EXPECT_EQ(m.rowCount(), 100) << "not yet near the bottom";
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        ASSERT_EQ(m.rowCount(), 200);
        // Scrolling moves the view, not the selection, and the added rows must not change that.
        EXPECT_EQ(dialog.currentRow(), 0) << "the grid keeps its place";
        EXPECT_GT(bar->value(), 0);
        // The rows added keep the columns the first page showed, with their titles.
        ASSERT_EQ(m.columnCount(), 9);
        EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString().simplified(), "Lote");
        EXPECT_EQ(m.headerData(8, Qt::Horizontal).toString().simplified(), "Desfeito pelo lote");
        EXPECT_EQ(m.index(150, 1).data().toString().size(), 16) << "dd/MM/yyyy HH:mm";

        // Page Down from the top: the older page comes as the rows shown near the end.
        int pressed = 0;
        int lastRow = 0;
        // The limit of 100 presses ends the loop if the page does not come. lastRow is taken
        // before each press, so afterwards it holds the row the final press started from.
        while (m.rowCount() == 200 && pressed++ < 100) {
            lastRow = dialog.currentRow();
            QTest::keyClick(grid, Qt::Key_PageDown);
            QApplication::processEvents();
        }
        ASSERT_EQ(m.rowCount(), 300);
        // More than one press shows that the page was fetched on nearing the end and not at the
        // first key.
        EXPECT_GT(pressed, 1);
        EXPECT_GE(dialog.currentRow(), lastRow) << "the grid keeps its place";
        // The selection stays among the 200 rows that were there before the page arrived.
        EXPECT_LT(dialog.currentRow(), 200);

        QTest::keyClick(grid, Qt::Key_End);
        QApplication::processEvents();
        ASSERT_EQ(m.rowCount(), 350);
        // End goes to the last row present when it was pressed, 299. The 50 rows it brings in are
        // added below, so reaching row 349 takes a second End.
        EXPECT_EQ(dialog.currentRow(), 299);
        // With the whole history loaded, the foot gives the total and drops the hint about
        // scrolling.
        EXPECT_EQ(foot(), "350 lote(s) de alteração.");
        EXPECT_TRUE(inOrder());
        // Nothing older: the end asks for no more.
        QTest::keyClick(grid, Qt::Key_End);
        QTest::keyClick(grid, Qt::Key_PageDown);
        QApplication::processEvents();
        EXPECT_EQ(m.rowCount(), 350);
        EXPECT_EQ(dialog.currentRow(), 349);
        QTest::keyClick(grid, Qt::Key_Home);
        EXPECT_EQ(dialog.currentRow(), 0);
        QTest::keyClick(grid, Qt::Key_Escape);
    });
    EXPECT_TRUE(errors().empty());
}

} // namespace
} // namespace cmptest
