/*
 * Passes the state and changes of one observed data set on to the controls linked to it. The data
 * set calls in through the observer methods; these work out the state seen from outside, then run
 * the public handler first and the listeners after it. While the source is disabled or has no data
 * set it counts as inactive, and data changes stop here.
 */
#include "platform/data/data_source.h"

namespace hostfw {

DataSource::DataSource(ClientDataSet* dataSet) { setDataSet(dataSet); }

DataSource::~DataSource()
{
    if (m_dataSet)
        m_dataSet->removeObserver(this);
}

void DataSource::setDataSet(ClientDataSet* dataSet)
{
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->removeObserver(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->addObserver(this);
    updateState();
}

void DataSource::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // Recorded here, since this path bypasses updateState, whose next comparison needs the state
    // now visible.
    m_lastState = state();
    // Controls show or hide their data with the switch, whatever the data set's state.
    if (onStateChange)
        onStateChange(*this);
    notifyListeners();
}

ClientDataSet::State DataSource::state() const
{
    return m_enabled && m_dataSet ? m_dataSet->state() : ClientDataSet::State::Inactive;
}

int DataSource::addListener(std::function<void(DataSource&)> onChange)
{
    const int id = m_nextId++;
    m_listeners.emplace_back(id, std::move(onChange));
    return id;
}

void DataSource::removeListener(int id)
{
    std::erase_if(m_listeners, [id](const auto& l) { return l.first == id; });
}

void DataSource::dataSetStateChanged(ClientDataSet&) { updateState(); }

void DataSource::dataSetDataChanged(ClientDataSet&)
{
    if (state() == ClientDataSet::State::Inactive)
        return;
    if (onDataChange)
        onDataChange(*this);
    notifyListeners();
}

void DataSource::dataSetDestroyed(ClientDataSet& dataSet)
{
    if (&dataSet != m_dataSet)
        return;
    m_dataSet = nullptr;
    updateState();
}

// Tells the listeners only of changes of the state they see (a disabled source stays
// inactive whatever its data set does).
void DataSource::updateState()
{
    const ClientDataSet::State s = state();
    if (s == m_lastState)
        return;
    m_lastState = s;
    if (onStateChange)
        onStateChange(*this);
    notifyListeners();
}

void DataSource::notifyListeners()
{
    // A listener may add or remove listeners while it runs, so the loop walks a copy, and the id
    // lookup skips one removed earlier in the same round.
    const auto copy = m_listeners;
    for (const auto& [id, listener] : copy) {
        const bool stillThere = std::any_of(m_listeners.begin(), m_listeners.end(),
                                            [id = id](const auto& l) { return l.first == id; });
        if (stillThere && listener)
            listener(*this);
    }
}

} // namespace hostfw
