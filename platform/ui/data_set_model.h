#pragma once

#include <QAbstractTableModel>

namespace hostfw {

class ClientDataSet;
class DataSource;

// A table model over the visible fields of a data source's data set, for the forms' grids:
// headers from the display labels, cells from the fields' display texts. Resets on every
// state or data change of the source; shows nothing while the source is disabled or
// inactive. Read-only. The source must outlive the model or be unbound first.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetModel(QObject* parent = nullptr);
    ~DataSetModel() override;

    void setDataSource(hostfw::DataSource* source);
    hostfw::DataSource* dataSource() const { return m_source; }
    // Re-reads the rows (the source's notifications call it).
    void reload();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // The field name of a column.
    QString fieldName(int column) const;

private:
    hostfw::DataSource* m_source = nullptr;
    int m_listener = 0;
    bool m_loading = false;
    QStringList m_names;
    QStringList m_titles;
    std::vector<QStringList> m_rows;
};

} // namespace hostfw
