/*
 * Builds a table of texts from a ListTable, narrows it as the user types and reports the picked
 * row or the checked rows. The constructor fills the items, applies the initial marks, sizes the
 * columns and then the dialog, in that order, as each step reads what the one before it left. Rows
 * are hidden by a search but not removed or sorted, so a table row number is also the index into
 * the caller's rows. An event filter on both the search field and the table shares the keys
 * between them, so the user can type and move without changing focus.
 */
#include "platform/ui/pick_list_dialog.h"

#include "platform/ui/title_fit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace hostfw {

PickListDialog::PickListDialog(const QString& title, const hostfw::ListTable& table, bool multi,
                               const std::vector<int>& marked, QWidget* parent)
    : QDialog(parent), m_multi(multi), m_firstData(multi ? 1 : 0),
      m_table(new QTableWidget(this)), m_search(new QLineEdit(this))
{
    setObjectName(QStringLiteral("pickList"));
    setWindowTitle(title);
    m_table->setObjectName(QStringLiteral("table"));
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(QStringLiteral("Pesquisar"));

    // The check column shifts the data by one: with three data columns a multi pick has four table
    // columns, and data column 0 is table column 1.
    const int columns = int(table.columns.size()) + m_firstData;
    m_table->setColumnCount(columns);
    m_table->setRowCount(int(table.rows.size()));
    QStringList headers;
    if (m_multi)
        headers << QString();
    const QFontMetrics fm(font());
    for (size_t c = 0; c < table.columns.size(); ++c)
        headers << QString::fromStdString(table.columns[c].title);
    m_table->setHorizontalHeaderLabels(headers);
    for (size_t r = 0; r < table.rows.size(); ++r) {
        if (m_multi) {
            auto* check = new QTableWidgetItem;
            check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            check->setCheckState(Qt::Unchecked);
            m_table->setItem(int(r), 0, check);
        }
        const auto& row = table.rows[r];
        // The notes may be fewer than the rows; a row past their end has none.
        const QString note =
            r < table.notes.size() ? QString::fromStdString(table.notes[r]) : QString();
        // A row shorter than the column list leaves its last cells without an item, so code that
        // reads cells tests for null; values beyond the columns are dropped.
        for (size_t c = 0; c < row.size() && c < table.columns.size(); ++c) {
            auto* item = new QTableWidgetItem(QString::fromStdString(row[c]));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (!note.isEmpty()) {
                item->setToolTip(note);
                QFont italic = item->font();
                italic.setItalic(true);
                item->setFont(italic);
            }
            m_table->setItem(int(r), int(c) + m_firstData, item);
        }
    }
    // Needs the check items made above. Rows out of range, and all marks in a single pick, are
    // ignored by setMarked.
    for (int r : marked)
        setMarked(r, true);
    fitColumns(table);
    // fitColumns sizes the data columns only, so the check column gets its width here.
    if (m_multi)
        m_table->setColumnWidth(0, fm.height() + 8);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setTabKeyNavigation(false); // whole rows: Tab and Shift+Tab leave the list
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    // A current row from the start lets Enter pick at once in a single pick.
    if (m_table->rowCount() > 0)
        m_table->setCurrentCell(0, m_firstData);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_search, &QLineEdit::textEdited, this, &PickListDialog::search);
    // A double click picks in a single pick only; with several picks it must not close the list
    // while rows are still being checked.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] {
        if (!m_multi)
            accept();
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_search);
    layout->addWidget(m_table, 1);
    layout->addWidget(buttons);
    setTabOrder(m_search, m_table); // Tab from the search field goes into the list
    m_search->installEventFilter(this);
    m_table->installEventFilter(this);
    m_search->setFocus();
    // Comes last because it adds up the column widths and the layout's margins; layout() would be
    // null before the layout is made.
    fitToScreen();
}

// Each column as wide as its field's display width and as its widest text, title included:
// a text shown by a get-text handler ("Recorrente - Semanal") may be longer than the field.
void PickListDialog::fitColumns(const hostfw::ListTable& table)
{
    m_table->setWordWrap(false);
    const QFontMetrics cells(m_table->font());
    const QFontMetrics titles(m_table->horizontalHeader()->font());
    const int padding = cells.averageCharWidth() * 2 + 8;
    for (size_t c = 0; c < table.columns.size(); ++c) {
        const int column = int(c) + m_firstData;
        // The field width counts as 4 to 60 characters, so 2 becomes 4 and 100 becomes 60; longer
        // texts can still widen the column below. With 7 pixel characters a field of 10 starts at
        // 70, a text of 120 pixels raises it to 120, and the padding of 22 makes 142.
        int width = cells.averageCharWidth() * qBound(4, table.columns[c].width, 60);
        // The header's sort mark and margins need room beside the title.
        width = qMax(width, titles.horizontalAdvance(QString::fromStdString(
                                table.columns[c].title)) + titles.height());
        for (int r = 0; r < m_table->rowCount(); ++r)
            if (const QTableWidgetItem* item = m_table->item(r, column))
                width = qMax(width, cells.horizontalAdvance(item->text()));
        m_table->setColumnWidth(column, width + padding);
    }
}

// Wide enough for every column and the whole title, as far as the screen allows.
void PickListDialog::fitToScreen()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The header's length is the sum of its column widths, so fitColumns must have run. The scroll
    // bar is counted whether it shows or not.
    const int columns = m_table->horizontalHeader()->length() + m_table->frameWidth() * 2
                        + style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                        + layout()->contentsMargins().left() + layout()->contentsMargins().right();
    // The 360 pixel minimum yields to the screen limit applied last: on 1024 by 768 the dialog
    // gets at most 1008 by 691.
    const int width = std::max({360, columns, titleBarWidth(*this, windowTitle())});
    const int height = qMax(360, fontMetrics().height() * 20);
    // Less the frame the window manager adds.
    resize(qMin(width, available.width() - 16), qMin(height, available.height() * 9 / 10));
}

int PickListDialog::currentRow() const
{
    return m_table->currentRow();
}

std::vector<int> PickListDialog::markedRows() const
{
    std::vector<int> out;
    if (!m_multi)
        return out;
    // Rows hidden by the search are included, so marks made under one search text survive the next
    // one.
    for (int r = 0; r < m_table->rowCount(); ++r)
        if (m_table->item(r, 0)->checkState() == Qt::Checked)
            out.push_back(r);
    return out;
}

void PickListDialog::setMarked(int row, bool marked)
{
    if (!m_multi || row < 0 || row >= m_table->rowCount())
        return;
    m_table->item(row, 0)->setCheckState(marked ? Qt::Checked : Qt::Unchecked);
}

QString PickListDialog::folded(const QString& text)
{
    // Decomposition splits an accented letter into its base and a combining mark, and the mark is
    // dropped: "São" becomes "Sa", a tilde mark and "o", then "sao". Both sides of a comparison
    // must pass through here.
    QString out;
    for (QChar c : text.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    return out.toCaseFolded();
}

void PickListDialog::search(const QString& text)
{
    // Two candidates are tracked: the first row kept and the first with a cell that starts with
    // the text. With the rows "Santa Maria" and "Maringá", "mar" keeps both but makes the second
    // one current.
    const QString needle = folded(text.trimmed());
    int first = -1;
    int firstStart = -1;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        bool holds = needle.isEmpty();
        bool starts = false;
        // Stopping at the first cell that starts with the text is enough, because such a cell also
        // contains it and the row is already held.
        for (int c = m_firstData; c < m_table->columnCount() && !starts; ++c) {
            const QTableWidgetItem* item = m_table->item(r, c);
            const QString hay = item ? folded(item->text()) : QString();
            holds = holds || hay.contains(needle);
            starts = !needle.isEmpty() && hay.startsWith(needle);
        }
        m_table->setRowHidden(r, !holds);
        if (holds && first < 0)
            first = r;
        if (starts && firstStart < 0)
            firstStart = r;
    }
    const int row = firstStart >= 0 ? firstStart : first;
    // With no row kept the current row is cleared, so Enter cannot pick a row that is hidden.
    if (row < 0) {
        m_table->setCurrentCell(-1, -1);
        return;
    }
    // An empty text holds for each row, so row 0 is chosen only when an earlier search had cleared
    // the current row.
    if (needle.isEmpty() && m_table->currentRow() >= 0)
        return; // the whole list is back; the current row stays
    m_table->setCurrentCell(row, m_firstData);
    m_table->scrollToItem(m_table->item(row, m_firstData));
}

// Returning true ends the key here; otherwise the base class result lets the watched widget handle
// it.
bool PickListDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const int row = m_table->currentRow();
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // In a single pick without a current row Enter is swallowed and the dialog stays open. A
        // multi pick accepts regardless, since its answer is the marks.
        if (m_multi || row >= 0)
            accept();
        return true;
    case Qt::Key_Escape:
        reject();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (watched == m_search) {
            // The resent key passes through this filter again, now watched on the table, and so
            // reaches the table's own navigation.
            QApplication::sendEvent(m_table, event); // the list moves while typing goes on
            return true;
        }
        break;
    case Qt::Key_Space:
        // Only in the list: in the search field it is part of the text ("filial ma").
        if (watched == m_table && m_multi && row >= 0) {
            auto* item = m_table->item(row, 0);
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked
                                                                  : Qt::Checked);
            return true;
        }
        break;
    default:
        // A printable key typed in the list moves the focus to the search field and is entered
        // there, so no character is lost. Tab and keys without text stay with the table.
        if (watched == m_table && !key->text().isEmpty() && key->text().at(0).isPrint()) {
            m_search->setFocus();
            QApplication::sendEvent(m_search, event);
            return true;
        }
        break;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace hostfw
