#include "platform/ui/grid_dialog.h"

#include "platform/core/guard.h"
#include "platform/ui/data_set_model.h"

#include <algorithm>
#include <cstdlib>

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

namespace hostfw {

// Marks the rows the dialog's owner picks out, over the data set model.
class GridDialog::RowMarks : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    std::function<bool(int)> marked;
    std::function<QString(int, const QString&, const QString&)> cellText;
    QStringList narrowable;
    DataSetModel* base = nullptr;
    bool twoLineTitles = false;

    void setTwoLineTitles(bool on)
    {
        if (on == twoLineTitles)
            return;
        twoLineTitles = on;
        if (columnCount() > 0)
            emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }

    // The title broken at its space nearest the middle.
    static QString inTwoLines(QString title)
    {
        int best = -1;
        for (int i = 0; i < title.size(); ++i)
            if (title[i] == QLatin1Char(' ')
                && (best < 0 || std::abs(2 * i - int(title.size()))
                                    < std::abs(2 * best - int(title.size()))))
                best = i;
        if (best >= 0)
            title[best] = QLatin1Char('\n');
        return title;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && (role == Qt::ToolTipRole || role == Qt::DisplayRole)) {
            const QString title =
                QIdentityProxyModel::headerData(section, orientation, Qt::DisplayRole).toString();
            return role == Qt::DisplayRole && twoLineTitles ? inTwoLines(title) : title;
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::ToolTipRole && index.isValid()
            && narrowable.contains(base->fieldName(index.column()))) {
            const QString text = data(index, Qt::DisplayRole).toString();
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
        if (cellText && index.isValid() && role == Qt::DisplayRole)
            return cellText(index.row(), base->fieldName(index.column()),
                            QIdentityProxyModel::data(index, role).toString());
        if (marked && index.isValid() && (role == Qt::FontRole || role == Qt::ForegroundRole)
            && marked(index.row())) {
            if (role == Qt::ForegroundRole)
                return QColor(160, 0, 0);
            QFont f;
            f.setBold(true);
            return f;
        }
        return QIdentityProxyModel::data(index, role);
    }
};

GridDialog::GridDialog(const QString& objectName, const QString& title, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(objectName);
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("lblTitulo"));
    m_heading->setWordWrap(true);
    layout->addWidget(m_heading);

    m_model = new DataSetModel(this);
    m_marks = new RowMarks(this);
    m_marks->setSourceModel(m_model);
    m_marks->base = m_model;
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("grdLinhas"));
    m_grid->setModel(m_marks);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setAlternatingRowColors(true);
    m_grid->verticalHeader()->hide();
    // Fixed row heights keep a grid of thousands of rows quick to lay out.
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->installEventFilter(this);
    layout->addWidget(m_grid, 1);

    m_foot = new QLabel(this);
    m_foot->setObjectName(QStringLiteral("lblRodape"));
    m_foot->setWordWrap(true);
    QFont bold = m_foot->font();
    bold.setBold(true);
    m_foot->setFont(bold);
    layout->addWidget(m_foot);

    m_buttons = new QHBoxLayout;
    m_buttons->addStretch(1);
    layout->addLayout(m_buttons);
    resize(720, 460); // until setSource sizes it to its content
}

GridDialog::~GridDialog()
{
    // Unbinds while the grid and both models still exist; the source must be alive, as it is asked
    // to drop its listener.
    m_model->setDataSource(nullptr);
}

void GridDialog::setHeading(const QString& text)
{
    m_heading->setText(text);
}

void GridDialog::setFoot(const QString& text)
{
    m_foot->setText(text);
}

void GridDialog::setNarrowable(const QStringList& fields)
{
    m_marks->narrowable = fields;
}

void GridDialog::setSource(DataSource* source)
{
    m_model->setDataSource(source);
    if (m_model->rowCount() > 0)
        m_grid->selectRow(0);

    // As wide as the columns and as tall as the rows, as far as the screen goes; the grid
    // scrolls for the rest.
    const QSize room = screenRoom();
    const QMargins margins = layout()->contentsMargins();
    const int chrome = margins.left() + margins.right() + m_grid->frameWidth() * 2
                       + m_grid->verticalScrollBar()->sizeHint().width();
    const int columns = fitColumns(room.width() - chrome);
    const int width = std::clamp(columns + chrome, std::min(560, room.width()), room.width());

    const int rowHeight = m_grid->verticalHeader()->defaultSectionSize();
    const int rows = std::max(m_model->rowCount(), 6);
    const bool scrollsSideways = columns + chrome > width;
    const int sideBar = scrollsSideways ? m_grid->horizontalScrollBar()->sizeHint().height() : 0;
    const int gridHeight = m_grid->frameWidth() * 2
                           + m_grid->horizontalHeader()->sizeHint().height() + rows * rowHeight
                           + sideBar;
    const int others = layout()->totalHeightForWidth(width) - m_grid->sizeHint().height();
    resize(width, std::min(others + gridHeight, room.height()));
}

int GridDialog::fitColumns(int room)
{
    QHeaderView* header = m_grid->horizontalHeader();
    const int count = m_model->columnCount();
    std::vector<int> widths(size_t(count), 0);
    auto fit = [&] {
        std::vector<int> floors(size_t(count), 0);
        int total = 0;
        for (int c = 0; c < count; ++c) {
            const int title = header->sectionSizeHint(c);
            // The table's own measure of its cells, public through its base.
            const int cells = static_cast<const QAbstractItemView*>(m_grid)->sizeHintForColumn(c);
            widths[size_t(c)] = std::max(cells, title);
            // A narrowable column may cut its title too: the title's tool tip has it whole.
            floors[size_t(c)] = m_marks->narrowable.contains(m_model->fieldName(c))
                                    ? std::min(widths[size_t(c)],
                                               m_grid->fontMetrics().averageCharWidth() * 6)
                                    : widths[size_t(c)];
            total += widths[size_t(c)];
        }
        // The widest column that can give way narrows to the next widest, and so on, until
        // the grid fits or each is down to its floor.
        while (total > room) {
            int widest = -1;
            for (int c = 0; c < count; ++c)
                if (widths[size_t(c)] > floors[size_t(c)]
                    && (widest < 0 || widths[size_t(c)] > widths[size_t(widest)]))
                    widest = c;
            if (widest < 0)
                break;
            int next = floors[size_t(widest)];
            for (int c = 0; c < count; ++c)
                if (c != widest && widths[size_t(c)] > floors[size_t(c)])
                    next = std::max(next,
                                    std::min(widths[size_t(c)], widths[size_t(widest)] - 1));
            const int give = std::min(total - room, std::max(1, widths[size_t(widest)] - next));
            widths[size_t(widest)] -= give;
            total -= give;
        }
        return total;
    };
    // Titles of several words take a second line only when one line leaves no room.
    m_marks->setTwoLineTitles(false);
    int total = fit();
    if (total > room) {
        m_marks->setTwoLineTitles(true);
        total = fit();
    }
    for (int c = 0; c < count; ++c)
        m_grid->setColumnWidth(c, widths[size_t(c)]);
    return total;
}

QSize GridDialog::screenRoom() const
{
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen* screen = owner ? owner->screen() : this->screen();
    if (!screen)
        return {1024, 768};
    // The window manager's frame, as the owner wears it; a small allowance before any show.
    QSize frame(16, 40);
    if (owner && owner->isVisible() && owner->frameGeometry().size() != owner->size())
        frame = owner->frameGeometry().size() - owner->size();
    return screen->availableGeometry().size() - frame;
}

void GridDialog::refresh()
{
    m_model->reload();
    // The columns keep to the dialog as it now is.
    fitColumns(m_grid->viewport()->width());
}

void GridDialog::setRowMark(std::function<bool(int row)> marked)
{
    // No change signal is emitted, so rows already painted show the mark only at their next
    // repaint.
    m_marks->marked = std::move(marked);
}

void GridDialog::setCellText(
    std::function<QString(int row, const QString& field, const QString& text)> cellText)
{
    m_marks->cellText = std::move(cellText);
}

QPushButton* GridDialog::setAcceptButton(const QString& objectName, const QString& caption)
{
    auto* b = new QPushButton(caption, this);
    b->setObjectName(objectName);
    b->setDefault(true);
    b->setAutoDefault(true);
    connect(b, &QPushButton::clicked, this, &QDialog::accept);
    m_buttons->addWidget(b);
    return b;
}

QPushButton* GridDialog::setStopButton(const QString& objectName, const QString& caption)
{
    auto* b = new QPushButton(caption, this);
    b->setObjectName(objectName);
    // A push button in a dialog is auto-default unless told otherwise, and would take Enter from
    // the accept button once it had the focus.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, &QDialog::reject);
    m_buttons->addWidget(b);
    return b;
}

QPushButton* GridDialog::addButton(const QString& objectName, const QString& caption,
                                   std::function<void()> onClick)
{
    auto* b = new QPushButton(caption, this);
    b->setObjectName(objectName);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [onClick] { runGuarded(onClick); });
    m_buttons->addWidget(b);
    return b;
}

int GridDialog::currentRow() const
{
    const QModelIndex i = m_grid->currentIndex();
    return i.isValid() ? i.row() : -1;
}

std::string GridDialog::formName() const
{
    return objectName().toStdString();
}

void GridDialog::execModal()
{
    m_grid->setFocus();
    exec();
}

void GridDialog::showModeless()
{
    // show returns at once, so the caller goes on while the window is open and wasAccepted has no
    // outcome until done has run.
    show();
    m_grid->setFocus();
}

void GridDialog::closeForm()
{
    // Closing a visible QDialog rejects it, so this ends as not accepted.
    close();
}

bool GridDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int rows = m_grid->model()->rowCount();
        if ((key->key() == Qt::Key_Home || key->key() == Qt::Key_End)
            && key->modifiers() == Qt::NoModifier && rows > 0) {
            m_grid->selectRow(key->key() == Qt::Key_Home ? 0 : rows - 1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void GridDialog::done(int result)
{
    // Set before the base call, so whoever reacts to the finished signal already reads the right
    // value.
    m_accepted = result == QDialog::Accepted;
    QDialog::done(result);
}

} // namespace hostfw
