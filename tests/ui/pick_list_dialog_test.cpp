#include "platform/ui/pick_list_dialog.h"

#include "platform/ui/title_fit.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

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
    EXPECT_EQ(dialog.table()->item(1, 2)->text(), QStringLiteral("Centro"));
    EXPECT_EQ(dialog.markedRows(), (std::vector<int>{0, 2}));
    dialog.table()->setFocus();
    dialog.table()->setCurrentCell(1, 1);
    QTest::keyClick(dialog.table(), Qt::Key_Space);
    dialog.table()->setCurrentCell(0, 1);
    QTest::keyClick(dialog.table(), Qt::Key_Space);
    EXPECT_EQ(dialog.markedRows(), (std::vector<int>{1, 2}));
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
        QApplication::setFont(font);
        {
            PickListDialog dialog("Periodicidade de Entrega", t, scale == 2);
            dialog.show();
            QTableWidget* table = dialog.table();
            EXPECT_FALSE(table->wordWrap());
            const QFontMetrics fm(table->font());
            const int first = scale == 2 ? 1 : 0;
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 2; ++r)
                    EXPECT_GE(table->columnWidth(c + first),
                              fm.horizontalAdvance(table->item(r, c + first)->text()))
                        << r << "," << c;
            EXPECT_GE(dialog.width(), titleBarWidth(dialog, dialog.windowTitle()));
        }
        font.setPointSizeF(font.pointSizeF() / scale);
        QApplication::setFont(font);
    }
}

} // namespace
