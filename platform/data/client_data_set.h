#pragma once

#include "platform/data/packet.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hostfw {

class ClientDataSet;

// One column of a ClientDataSet, bound to the data set's current row. Persistent fields are
// added before opening and survive close and reopen (their display settings and handlers with
// them); fields made from a loaded packet live until the data set closes.
class Field {
public:
    Field(ClientDataSet& owner, FieldDef def);

    const FieldDef& def() const { return m_def; }
    const std::string& fieldName() const { return m_def.name; }
    FieldType dataType() const { return m_def.type; }
    int size() const { return m_def.size; }
    std::string displayLabel() const;
    void setDisplayLabel(std::string label) { m_def.displayLabel = std::move(label); }
    int displayWidth() const;
    void setDisplayWidth(int width) { m_def.displayWidth = width; }
    bool visible() const { return m_def.visible; }
    void setVisible(bool v) { m_def.visible = v; }
    bool readOnly() const { return m_def.readOnly; }

    // The value in the current row (Null when there is no current row).
    Variant value() const;
    // Needs the Edit or Insert state; converts to the field's type (coerceToField).
    void setValue(const Variant& value);
    bool isNull() const;
    void clear() { setValue(Variant::null()); }

    std::string asString() const; // "" for null; dates as "YYYY-MM-DD"
    void setAsString(const std::string& text);
    DateTime asDateTime() const;  // throws for null
    void setAsDateTime(const DateTime& value) { setValue(Variant(value)); }
    std::int64_t asInteger() const;
    void setAsInteger(std::int64_t value) { setValue(Variant(static_cast<long long>(value))); }

    // The text shown for the value: onGetText when set, else dates as dd/mm/yyyy and the
    // value's text otherwise.
    std::string displayText() const;
    std::function<std::string(const Field&)> onGetText;

    ClientDataSet& dataSet() const { return m_owner; }

private:
    friend class ClientDataSet;
    ClientDataSet& m_owner;
    FieldDef m_def;
    int m_column = -1; // column in the data set's rows while open
};

// Receives a data set's notifications (DataSource is one).
class DataSetObserver {
public:
    virtual ~DataSetObserver() = default;
    virtual void dataSetStateChanged(ClientDataSet&) {}
    // Rows or the current row's values changed, or the cursor moved.
    virtual void dataSetDataChanged(ClientDataSet&) {}
    // The data set is being destroyed; it forgets its observers afterwards.
    virtual void dataSetDestroyed(ClientDataSet&) {}
};

// An in-memory table with a cursor, as the host's client data sets are: typed fields, rows,
// state (inactive, browse, edit, insert), data packets in and out, a change log with change
// count, delta and merge, named indexes, a filter expression and locate.
//
// Events run on the caller's thread, in the host's order: for insert, beforeInsert, state
// change, afterInsert; for post, beforePost, state change, afterPost; for open (setData,
// createDataSet), beforeGetRecords (setData only), state change, afterOpen. An exception from a
// before-event cancels the operation and leaves the data set as it was. Not thread-safe.
class ClientDataSet {
public:
    enum class State { Inactive, Browse, Edit, Insert };
    enum IndexOption : unsigned { ixCaseInsensitive = 1, ixDescending = 2, ixUnique = 4 };
    enum LocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
    struct IndexDef {
        std::string name;
        std::string fields; // field names separated by ';'
        unsigned options = 0;
    };

    explicit ClientDataSet(std::string name = {});
    virtual ~ClientDataSet();
    ClientDataSet(const ClientDataSet&) = delete;
    ClientDataSet& operator=(const ClientDataSet&) = delete;

    const std::string& name() const;

    // Fields. fieldByName throws hostfw::Error (category "data") naming an unknown field.
    Field& addField(FieldDef def);
    std::vector<Field*> fields() const;
    int fieldCount() const;
    Field& fieldByName(const std::string& name);
    const Field& fieldByName(const std::string& name) const;
    Field* findField(const std::string& name) const;

    // Opening and closing. setData loads a packet: persistent fields are matched by name (a
    // persistent field missing from the packet is an error), other packet fields are added.
    // The change log starts empty.
    void setData(const DataPacket& packet);
    void setData(const nlohmann::json& packet);
    // Opens with the persistent fields and no rows.
    void createDataSet();
    // Closes and reopens with no rows, keeping the fields.
    void emptyDataSet();
    void close();
    bool active() const;
    State state() const;
    // Every row (unfiltered, in index order), with the changes not yet merged.
    DataPacket data() const;
    // Loads a full copy of another data set's rows and fields.
    void copyFrom(const ClientDataSet& other);
    // The values of one field over the rows that pass the filter, in index order, without
    // moving the cursor (for controls that draw every row, such as month calendars).
    std::vector<Variant> columnValues(const std::string& fieldName) const;
    // The same over the rows that wait in the change log (added or changed since the last load
    // or merge), so a control can tell unsaved rows from saved ones.
    std::vector<Variant> pendingColumnValues(const std::string& fieldName) const;

    // Change log.
    int changeCount() const;
    Delta delta() const;
    void mergeChangeLog();
    void cancelUpdates();

    // Cursor, over the rows that pass the filter, in the order of the current index.
    int recordCount() const;
    bool isEmpty() const { return recordCount() == 0; }
    void first();
    void last();
    void next();
    void prior();
    bool eof() const;
    bool bof() const;
    int recNo() const; // 1-based; 0 without a current row
    void setRecNo(int recNo);

    // Editing. insert adds a new row at the cursor, append at the end; values start unset.
    void insert();
    void append();
    void edit();
    void post();
    void cancel();
    void deleteRecord();
    // The fields of the row being edited or inserted (in browse, of the current row) that were
    // never given a value become null (Seta_Campo_Null).
    void setUnsetFieldsNull();

    // Filter text in the filter language (field names, YEAR, MONTH, DAY, comparisons, AND, OR,
    // NOT, numbers, quoted texts). setFilter parses at once and throws hostfw::Error (category
    // "filter") for a malformed text, keeping the previous filter.
    void setFilter(const std::string& text);
    const std::string& filter() const;
    void setFiltered(bool on);
    bool filtered() const;

    // Indexes.
    void addIndex(const std::string& name, const std::string& fields, unsigned options = 0);
    bool hasIndex(const std::string& name) const;
    const std::vector<IndexDef>& indexDefs() const;
    // "" for the order of loading. Throws for an unknown index name.
    void setIndexName(const std::string& name);
    const std::string& indexName() const;

    // Moves to the first row whose fields (';'-separated) equal the values; false and no move
    // when none does.
    bool locate(const std::string& fields, const std::vector<Variant>& values,
                unsigned options = 0);

    // Events.
    using Event = std::function<void(ClientDataSet&)>;
    Event beforeInsert, afterInsert, beforePost, afterPost, beforeCancel, afterCancel;
    Event beforeEdit, afterEdit, beforeDelete, afterDelete, afterOpen, beforeClose, afterClose;
    Event afterScroll;
    Event beforeGetRecords;

    void addObserver(DataSetObserver* observer);
    void removeObserver(DataSetObserver* observer);

private:
    friend class Field;
    struct Impl;
    std::unique_ptr<Impl> d;
};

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

// The posted row's fields without a value become null.
void Seta_Campo_Null(ClientDataSet& dataSet);

} // namespace hostfw
