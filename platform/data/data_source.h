#pragma once

#include "platform/data/client_data_set.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace hostfw {

// Links controls to a data set: carries its state and an enabled switch (while disabled the
// linked controls show no data), and tells its listeners of state and data changes.
class DataSource : public DataSetObserver {
public:
    explicit DataSource(ClientDataSet* dataSet = nullptr);
    ~DataSource() override;
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    ClientDataSet* dataSet() const { return m_dataSet; }
    void setDataSet(ClientDataSet* dataSet);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // The data set's state; Inactive when disabled or without a data set.
    ClientDataSet::State state() const;

    std::function<void(DataSource&)> onStateChange;
    std::function<void(DataSource&)> onDataChange;
    // Further listeners (controls bound to the source); return an id for removeListener.
    int addListener(std::function<void(DataSource&)> onChange);
    void removeListener(int id);
    int listenerCount() const { return static_cast<int>(m_listeners.size()); }
    // Expires when the source is destroyed, so a control can tell whether it may still unbind.
    std::weak_ptr<const void> lifetime() const { return m_lifetime; }

    void dataSetStateChanged(ClientDataSet&) override;
    void dataSetDataChanged(ClientDataSet&) override;
    void dataSetDestroyed(ClientDataSet&) override;

private:
    void notifyListeners();
    void updateState();
    ClientDataSet* m_dataSet = nullptr;
    bool m_enabled = true;
    ClientDataSet::State m_lastState = ClientDataSet::State::Inactive;
    std::vector<std::pair<int, std::function<void(DataSource&)>>> m_listeners;
    int m_nextId = 1;
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
};

} // namespace hostfw
