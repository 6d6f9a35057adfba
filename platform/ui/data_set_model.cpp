/*
 * Serves a grid from a text snapshot of a data set, so views never touch the source while
 * painting. reload fills names, titles and rows together in the order of the visible fields, which
 * makes a column number mean the same in all three. Binding a source registers a listener that
 * ends in reload, and views then get a full model reset instead of single-row changes.
 */
#include "platform/ui/data_set_model.h"

#include "platform/data/client_data_set.h"
#include "platform/data/data_source.h"

#include <QScopeGuard>

namespace hostfw {

DataSetModel::DataSetModel(QObject* parent) : QAbstractTableModel(parent) {}

DataSetModel::~DataSetModel()
{
    // The listener captures this, so it has to be removed before the model goes; the source must
    // still be alive here.
    setDataSource(nullptr);
}

void DataSetModel::setDataSource(hostfw::DataSource* source)
{
    if (m_source && m_listener)
        m_source->removeListener(m_listener);
    // Zero stands for no listener, so unbinding twice removes nothing the second time.
    m_listener = 0;
    m_source = source;
    if (m_source)
        m_listener = m_source->addListener([this](hostfw::DataSource&) { reload(); });
    reload();
}

// Copies the texts out, so painting never moves the data set's cursor.
void DataSetModel::reload()
{
    if (m_loading)
        return;
    // Reading the data set may notify the listener again; that nested reload returns at once
    // instead of starting a reset inside this one.
    m_loading = true;
    beginResetModel();
    // A data set that fails while read still ends the reset, and the next reload runs.
    const auto loaded = qScopeGuard([this] {
        endResetModel();
        m_loading = false;
    });
    m_names.clear();
    m_titles.clear();
    m_rows.clear();
    hostfw::ClientDataSet* ds = m_source ? m_source->dataSet() : nullptr;
    if (ds && m_source->enabled() && ds->active()) {
        std::vector<hostfw::Field*> shown;
        for (hostfw::Field* f : ds->fields()) {
            if (!f->visible())
                continue;
            shown.push_back(f);
            m_names << QString::fromStdString(f->fieldName());
            m_titles << QString::fromStdString(f->displayLabel());
        }
        const std::vector<std::vector<hostfw::Variant>> columns = [&] {
            std::vector<std::vector<hostfw::Variant>> out;
            for (hostfw::Field* f : shown)
                out.push_back(ds->columnValues(f->fieldName()));
            return out;
        }();
        // The first column sets the row count for all, so columnValues must give equally long
        // lists. With no visible field the model has no rows, even if the data set has records.
        const size_t rows = columns.empty() ? 0 : columns.front().size();
        for (size_t r = 0; r < rows; ++r) {
            QStringList row;
            for (size_t c = 0; c < columns.size(); ++c) {
                const hostfw::Variant& v = columns[c][r];
                if (v.isEmpty()) {
                    row << QString();
                } else if (v.type() == hostfw::Variant::Type::DateTime) {
                    row << QString::fromStdString(v.toDate().format("dd/mm/yyyy"));
                } else {
                    row << QString::fromStdString(v.toText());
                }
            }
            m_rows.push_back(row);
        }
    }
}

int DataSetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_names.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    // The row is checked because m_rows is indexed directly; QStringList::value gives an empty
    // string for a column out of range.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    return m_rows[size_t(index.row())].value(index.column());
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_titles.value(section);
    return section + 1;
}

QString DataSetModel::fieldName(int column) const
{
    return m_names.value(column);
}

} // namespace hostfw
