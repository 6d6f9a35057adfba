#pragma once

#include "platform/data/field.h"
#include "platform/data/packet.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hostfw {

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

// The posted row's fields without a value become null.
void Seta_Campo_Null(ClientDataSet& dataSet);

} // namespace hostfw
