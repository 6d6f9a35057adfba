#include "platform/ui/pick_list_dialog.h"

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
