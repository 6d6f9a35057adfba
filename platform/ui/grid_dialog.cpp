#include "platform/ui/grid_dialog.h"

#include "platform/core/guard.h"
#include "platform/ui/data_set_model.h"

#include <algorithm>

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
    DataSetModel* base = nullptr;

    QVariant data(const QModelIndex& index, int role) const override
    {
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
    resize(720, 460);
}

GridDialog::~GridDialog()
{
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

void GridDialog::setSource(DataSource* source)
{
    m_model->setDataSource(source);
    m_grid->resizeColumnsToContents();
    if (m_model->rowCount() > 0)
        m_grid->selectRow(0);
    // Wide enough for every column when the screen allows it; the grid scrolls otherwise.
    int width = m_grid->frameWidth() * 2 + m_grid->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < m_model->columnCount(); ++c)
        width += m_grid->columnWidth(c);
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    const int room = screen ? screen->availableGeometry().width() * 9 / 10 : width + 40;
    resize(std::max(this->width(), std::min(width + 40, room)), height());
}

void GridDialog::refresh()
{
    m_model->reload();
    m_grid->resizeColumnsToContents();
}

void GridDialog::setRowMark(std::function<bool(int row)> marked)
{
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
    show();
    m_grid->setFocus();
}

void GridDialog::closeForm()
{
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
    m_accepted = result == QDialog::Accepted;
    QDialog::done(result);
}

} // namespace hostfw
