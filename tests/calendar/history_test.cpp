/*
 * Tests the change history opened from the calendar screen. Each test makes batches through the
 * screen's own commands, then opens the grid dialog by way of a script that runs while the dialog
 * is shown. Inside the script the rows are read and the undo button is driven; after it returns,
 * the stored days and the month marks are compared. Message answers are queued beforehand, so
 * their order must match the order in which the messages appear.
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
#include <QTableView>
#include <QTest>

#include <functional>

namespace cmptest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class History : public CalendarScreenTest {
protected:
    // Opens the history from the menu; `script` drives the dialog while it is shown.
    void openHistory(const std::function<void(hostfw::GridDialog&)>& script)
    {
        // Proves the script ran: if the dialog never opened, the expectations inside it would be
        // skipped and the test would pass. The lambda holds `ran` and `script` by reference, so it
        // has to run before this function returns.
        bool ran = false;
        ui().modalScripts.push_back([&](hostfw::ModalForm& modal) {
            ran = true;
            // A cast to a reference throws std::bad_cast if another kind of modal form comes up,
            // so a script never works on the wrong dialog.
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
        std::string out;
        // Column 0 is the one without a separator in front. When the last column is empty the text
        // still ends in " | ", as the expected strings for batches not yet undone do.
        for (int c : {0, 2, 4, 5, 6, 8})
            out += (c ? " | " : "") + m.index(row, c).data().toString().toStdString();
        return out;
    }

    void undoRow(hostfw::GridDialog& dialog, int row)
    {
        // The button works on the selected row, and the click brings up the messages before it
        // returns, so both answers are queued first.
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
    // 15 March 2030 is a Friday, so the days are the 18th, 21st, 25th and 28th.
    ASSERT_EQ(calculated.size(), 4u);
    ASSERT_TRUE(cal(3)->isMarked(kYear, 3, 18));
    clearShown();
    openHistory([&](hostfw::GridDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Histórico de Alterações");
        const QAbstractItemModel& m = *dialog.grid()->model();
        // An ASSERT in the script leaves only the lambda; the checks after openHistory still run.
        ASSERT_EQ(m.rowCount(), 1);
        const std::string batch = m.index(0, 0).data().toString().toStdString();
        EXPECT_EQ(rowText(m, 0),
                  batch
                      + " | DEMO | Cálculo de entregas a partir de 01/03/2030 (1 meses) | 4 | 0 | ");
        EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "Data / Hora");
        EXPECT_EQ(m.index(0, 1).data().toString().size(), 16) << "dd/MM/yyyy HH:mm";

        undoRow(dialog, 0);
        // The undo is itself a batch: it becomes row 0 and pushes the calculation down to row 1.
        // Its counts mirror the original, 0 added and 4 removed.
        ASSERT_EQ(m.rowCount(), 2);
        const std::string undo = m.index(0, 0).data().toString().toStdString();
        EXPECT_EQ(rowText(m, 0), undo + " | DEMO | Desfaz o lote " + batch + " | 0 | 4 | ");
        // From the last '|' on, only the "undone by" column is left, which must now name the undo
        // batch.
        EXPECT_EQ(rowText(m, 1).substr(rowText(m, 1).rfind('|')), "| " + undo);
        EXPECT_EQ(dialog.findChild<QLabel*>("lblRodape")->text(), "2 lote(s) de alteração.");
        EXPECT_TRUE(days("0001", "01").empty());
        QTest::keyClick(dialog.grid(), Qt::Key_Escape);
    });
    EXPECT_TRUE(errors().empty());
    // The screen shows what the server now holds.
    EXPECT_FALSE(cal(3)->isMarked(kYear, 3, 18));
}

TEST_F(History, AnUndoThatALaterChangeBlocksIsRefusedWithItsName)
{
    open();
    loadCalendar("0001", "01");
    pickDay(3, 20);
    action("mnuCalcMes")->trigger();
    pickDay(3, 21);
    ui().messageAnswers.push_back(hostfw::mrYes);
    action("mnuDia")->trigger();
    QApplication::processEvents();
    const auto before = days("0001", "01");
    // The calculation gave four days, and removing the 21st leaves three. That removal is a
    // second, newer batch touching a day of the first.
    ASSERT_EQ(before.size(), 3u);
    clearShown();
    openHistory([&](hostfw::GridDialog& dialog) {
        const QAbstractItemModel& m = *dialog.grid()->model();
        ASSERT_EQ(m.rowCount(), 2);
        const std::string later = m.index(0, 0).data().toString().toStdString();
        // Row 1 is the older calculation; row 0, the removal, is the batch the refusal has to
        // name.
        undoRow(dialog, 1);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_THAT(errors()[0], HasSubstr("Desfaça antes o lote " + later + "."));
        EXPECT_EQ(m.rowCount(), 2) << "nothing was undone";
        // Drops any answer undoRow queued for a "done" message that a refusal does not bring, so
        // that no later message picks it up.
        ui().messageAnswers.clear();
        QTest::keyClick(dialog.grid(), Qt::Key_Escape);
    });
    EXPECT_EQ(days("0001", "01"), before);
}

TEST_F(History, ConsultingABranchShowsItsHistoryWithoutUndo)
{
    open();
    loadCalendar("0003", "01");
    pickDay(3, 20);
    action("mnuCalcMes")->trigger();
    // Opening again with a branch switches the screen to consulting. The batch made just before
    // gives the history one row, so the disabled undo button is not due to an empty grid.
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

} // namespace
} // namespace cmptest
