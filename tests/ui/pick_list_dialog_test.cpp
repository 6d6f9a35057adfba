/*
 * Drives the pick list dialog with simulated keys and checks what it filters, selects, ticks and
 * returns. Small tables of codes and names feed it, and the tests read the outcome from the
 * current row, the hidden rows, the marked rows and the dialog's result. The third constructor
 * argument turns on a check column, which lets several rows be ticked and moves the data columns
 * one place to the right. Row numbers refer to the table as it was passed in, whatever the search
 * hides.
 */
#include "platform/ui/pick_list_dialog.h"

#include "platform/ui/title_fit.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

using hostfw::PickListDialog;
using hostfw::titleBarWidth;

namespace {

hostfw::ListTable branches()
{
    hostfw::ListTable t;
    t.columns = {{"Código", 8}, {"Nome", 30}};
    t.rows = {{"0001", "Matriz"}, {"0002", "Centro"}, {"0010", "Norte"}, {"0011", "Sul"}};
    return t;
}

// The dialogs are shown without exec, so no test waits on them.
TEST(PickListDialogTest, TypeAheadMovesAndEnterPicks)
{
    PickListDialog dialog("Filial", branches(), false);
    dialog.show();
    QTest::keyClicks(dialog.searchEdit(), QStringLiteral("001"));
    // "0001" in row 0 also contains 001, but row 2 with "0010" is the first that starts with it,
    // so it becomes current. Down then goes to row 3, "0011".
    EXPECT_EQ(dialog.currentRow(), 2);
    QTest::keyClick(dialog.searchEdit(), Qt::Key_Down);
    EXPECT_EQ(dialog.currentRow(), 3);
    QTest::keyClick(dialog.searchEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.currentRow(), 3);
}

TEST(PickListDialogTest, EscapeCancels)
{
    PickListDialog dialog("Filial", branches(), false);
    dialog.show();
    QTest::keyClick(dialog.searchEdit(), Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(PickListDialogTest, CheckColumnStartsWithTheMarkedRowsAndSpaceToggles)
{
    PickListDialog dialog("Filiais", branches(), true, {0, 2});
    dialog.show();
    EXPECT_EQ(dialog.table()->columnCount(), 3);
    // Column 0 holds the check marks, so the name, the second data column, is found at index 2.
    EXPECT_EQ(dialog.table()->item(1, 2)->text(), QStringLiteral("Centro"));
    EXPECT_EQ(dialog.markedRows(), (std::vector<int>{0, 2}));
    dialog.table()->setFocus();
    // The current cell is in the code column, so Space ticks the row without the check column
    // being current. Row 1 gets ticked and row 0 unticked, which turns {0, 2} into {1, 2}.
    dialog.table()->setCurrentCell(1, 1);
    QTest::keyClick(dialog.table(), Qt::Key_Space);
    dialog.table()->setCurrentCell(0, 1);
    QTest::keyClick(dialog.table(), Qt::Key_Space);
    EXPECT_EQ(dialog.markedRows(), (std::vector<int>{1, 2}));
}

// The names share words and carry accents, so that one search can match several rows and plain
// letters can be tried against accented ones.
hostfw::ListTable cities()
{
    hostfw::ListTable t;
    t.columns = {{"Código", 8}, {"Nome", 30}};
    t.rows = {{"0001", "Matriz São Paulo"}, {"0002", "Filial Curitiba"},
              {"0003", "Filial Maringá"}, {"0004", "Filial Paulínia"}};
    return t;
}

// Typing keeps the rows holding the text anywhere, in code or name, whatever the case and
// accents; the current row is the first that starts with it, else the first kept.
TEST(PickListDialogTest, TypingSearchesCodeAndNameAnywhereIgnoringCaseAndAccents)
{
    const struct {
        const char* typed;
        std::vector<int> kept;
        // For example, "paul" is inside "São Paulo" and "Paulínia" but starts no cell, so the
        // first kept row, 0, is current. "filial" starts the names of rows 1 to 3, giving 1. With
        // no row kept the current row is -1, and an empty search keeps them all.
        int current;
    } cases[] = {
        {"curi", {1}, 1},          {"CURITIBA", {1}, 1}, {"maringa", {2}, 2},
        {"sao", {0}, 0},           {"paul", {0, 3}, 0},  {"0003", {2}, 2},
        {"filial", {1, 2, 3}, 1},  {"xyz", {}, -1},      {"", {0, 1, 2, 3}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        PickListDialog dialog("Filial", cities(), false);
        dialog.show();
        QTest::keyClicks(dialog.searchEdit(), QString::fromUtf8(c.typed));
        std::vector<int> kept;
        // The filter hides rows instead of removing them, so the indexes gathered here can be
        // compared directly with positions in the source table.
        for (int r = 0; r < dialog.table()->rowCount(); ++r)
            if (!dialog.table()->isRowHidden(r))
                kept.push_back(r);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(dialog.currentRow(), c.current);
    }
}

// A search of two words keeps the rows holding both as typed, and ticks nothing: the space is
// part of the search.
TEST(PickListDialogTest, ASpaceInTheSearchIsSearchedForAndTicksNothing)
{
    hostfw::ListTable periodicities;
    periodicities.columns = {{"Código", 2}, {"Periodicidade", 30}};
    // The last two rows hold the same words in opposite order: "DIA UTIL" must keep row 3 and drop
    // row 4. The search " dia" keeps both, although no cell of row 3 has a space before "Dia".
    periodicities.rows = {{"01", "Semanal"}, {"02", "Quinzenal"}, {"03", "Mensal"},
                          {"04", "Dia útil"}, {"05", "Útil dia"}};
    const struct {
        const char* typed;
        hostfw::ListTable table;
        std::vector<int> kept;
    } cases[] = {
        {"filial ma", cities(), {2}},
        {"FILIAL MA", cities(), {2}},
        {"DIA UTIL", periodicities, {3}},
        {" dia", periodicities, {3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The check column is on, so a Space taken as a tick would show in markedRows().
        PickListDialog dialog("Periodicidade", c.table, true);
        dialog.show();
        QTest::keyClicks(dialog.searchEdit(), QString::fromUtf8(c.typed));
        EXPECT_EQ(dialog.searchEdit()->text(), QString::fromUtf8(c.typed));
        std::vector<int> kept;
        for (int r = 0; r < dialog.table()->rowCount(); ++r)
            if (!dialog.table()->isRowHidden(r))
                kept.push_back(r);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(dialog.currentRow(), c.kept.front());
        EXPECT_TRUE(dialog.markedRows().empty());
    }
}

// Tab goes from the search into the list, where Space ticks the found row; Shift+Tab goes
// back to search again; Enter confirms.
TEST(PickListDialogTest, SpaceInTheListTicksTheFoundRowAndEnterConfirms)
{
    PickListDialog dialog("Filiais", cities(), true);
    dialog.show();
    // Tab moves the focus, and hasFocus() reports it, only in an active window, so the test waits
    // for activation before typing.
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClicks(dialog.searchEdit(), QStringLiteral("curi"));
    QTest::keyClick(dialog.searchEdit(), Qt::Key_Tab);
    ASSERT_TRUE(dialog.table()->hasFocus());
    QTest::keyClick(dialog.table(), Qt::Key_Space);
    EXPECT_EQ(dialog.markedRows(), (std::vector<int>{1}));
    QTest::keyClick(dialog.table(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(dialog.searchEdit()->hasFocus());
    // Selecting the old text makes the next keys replace "curi" instead of adding to it.
    dialog.searchEdit()->selectAll();
    QTest::keyClicks(dialog.searchEdit(), QStringLiteral("filial ma"));
    QTest::keyClick(dialog.searchEdit(), Qt::Key_Tab);
    QTest::keyClick(dialog.table(), Qt::Key_Space);
    QTest::keyClick(dialog.table(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Row 1 was ticked during the first search and hidden by the second, yet it still counts as
    // marked.
    EXPECT_EQ(dialog.markedRows(), (std::vector<int>{1, 2}));
}

TEST(PickListDialogTest, ARowsNoteIsItsToolTip)
{
    hostfw::ListTable t = cities();
    t.rows[2][1] += " (rescindida)";
    // Notes run parallel to the rows, one entry each, and an empty entry means no tool tip.
    t.notes = {"", "", "Filial com contrato rescindido.", ""};
    PickListDialog dialog("Filial", t, false);
    EXPECT_EQ(dialog.table()->item(2, 1)->toolTip(),
              QStringLiteral("Filial com contrato rescindido."));
    EXPECT_TRUE(dialog.table()->item(2, 0)->font().italic());
    EXPECT_TRUE(dialog.table()->item(1, 1)->toolTip().isEmpty());
}

} // namespace

namespace {

// Texts longer than their field (a day type shown through the catalogue) and a long title
// show whole, in one line, at the default font and at twice its size.
TEST(PickListDialogTest, EveryTextAndTheTitleShowWhole)
{
    hostfw::ListTable t;
    t.columns = {{"Código", 2}, {"Periodicidade", 40}, {"Tipo", 1}};
    t.rows = {{"01", "Semanal", "Semana"}, {"03", "Quinzenal recorrente", "Recorrente - Semanal"}};
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * scale);
        // The application font is changed before the dialog is built, so its sizes are worked out
        // from the larger font. The inner block destroys the dialog before the font is put back.
        QApplication::setFont(font);
        {
            PickListDialog dialog("Periodicidade de Entrega", t, scale == 2);
            dialog.show();
            QTableWidget* table = dialog.table();
            EXPECT_FALSE(table->wordWrap());
            const QFontMetrics fm(table->font());
            // The second pass also turns the check column on, so the data columns start at 1 there
            // and at 0 in the first pass.
            const int first = scale == 2 ? 1 : 0;
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 2; ++r)
                    EXPECT_GE(table->columnWidth(c + first),
                              fm.horizontalAdvance(table->item(r, c + first)->text()))
                        << r << "," << c;
            EXPECT_GE(dialog.width(), titleBarWidth(dialog, dialog.windowTitle()));
        }
        // Undoes the scaling, so that neither the next pass nor later tests inherit the doubled
        // font.
        font.setPointSizeF(font.pointSizeF() / scale);
        QApplication::setFont(font);
    }
}

} // namespace
