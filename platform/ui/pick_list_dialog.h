#pragma once

#include "platform/core/host_ui.h"

#include <QDialog>

#include <vector>

class QLineEdit;
class QTableWidget;

namespace hostfw {

// The pick list behind HostUi::pickOne and pickMany: a table of the rows with a search field.
// Typing goes to the search field and keeps the rows that hold the text anywhere in any
// column, ignoring case and accents ("curi" finds "Curitiba"); the current row becomes the
// first whose text starts with it, else the first kept. Enter picks, Esc cancels. With several
// picks the first column is a check column and Space in the list toggles the current row
// (in the search field a space is searched for, and Tab goes on into the list). A row's note
// (a rescinded branch) is its tool tip and the row is drawn in italics.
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
    // Lower case without accents, for matching.
    static QString folded(const QString& text);
    bool m_multi;
    int m_firstData; // first data column (1 with the check column)
    QTableWidget* m_table;
    QLineEdit* m_search;
};

} // namespace hostfw
