#pragma once

#include "platform/core/host_ui.h"

#include <QDialog>

#include <vector>

class QLineEdit;
class QTableWidget;

// The pick list behind HostUi::pickOne and pickMany: a table of the rows with a search field
// (typing goes to it and moves to the first row whose text in the sort column starts with
// what was typed), Enter picks, Esc cancels. With several picks the first column is a check
// column; Space toggles the current row.
class PickListDialog : public QDialog {
    Q_OBJECT
public:
    PickListDialog(const QString& title, const hostfw::ListTable& table, bool multi,
                   const std::vector<int>& marked = {}, QWidget* parent = nullptr);

    QTableWidget* table() const { return m_table; }
    QLineEdit* searchEdit() const { return m_search; }
    // Single pick: the current row (-1 for none).
    int currentRow() const;
    // Multi pick: the marked rows, in row order.
    std::vector<int> markedRows() const;
    void setMarked(int row, bool marked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search(const QString& text);
    void fitColumns(const hostfw::ListTable& table);
    void fitToScreen();
    bool m_multi;
    int m_firstData; // first data column (1 with the check column)
    QTableWidget* m_table;
    QLineEdit* m_search;
};
