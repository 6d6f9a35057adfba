#pragma once

// The state of ClientDataSet, all of it, shared by its sources (client_data_set.cpp,
// client_data_set_impl.cpp, field.cpp). Not part of the interface.

#include "platform/data/client_data_set.h"
#include "platform/data/filter.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hostfw {

namespace Internal {

// One row of the data set. Rows keep an order key for the order of loading, so that an insert
// at the cursor needs no renumbering of the others (gaps are left between keys).
struct Record {
    Row values;
    std::int64_t order = 0;
    bool inserted = false;       // added since the last load or merge
    std::optional<Row> original; // a loaded row as it was loaded, once it has been changed
    std::uint64_t logSeq = 0;    // when the row entered the change log; 0: not in it
};

inline constexpr std::int64_t kOrderGap = std::int64_t{1} << 20;

Variant plain(const Variant& v);
Row plainRow(const Row& row);

// The ordering of an index over the columns of the open data set.
struct IndexPlan {
    std::vector<int> columns;
    bool caseInsensitive = false;
    bool descending = false;
};

int compareValues(const Variant& a, const Variant& b, bool caseInsensitive);
int compareKeys(const IndexPlan& plan, const Row& a, const Row& b);
bool lessRecord(const IndexPlan& plan, const Record* a, const Record* b);
bool byOrder(const std::unique_ptr<Record>& r, std::int64_t order);
std::vector<std::string> splitNames(const std::string& text);

// Keeps loaded values exactly as they are (an empty text stays a text), converting only what
// is not already of the field's kind.
Variant loadValue(const FieldDef& def, const Variant& v);

} // namespace Internal

struct ClientDataSet::Impl {
    using Record = Internal::Record;
    using IndexPlan = Internal::IndexPlan;

    Impl(ClientDataSet& owner, std::string name);

    ClientDataSet& q;
    std::string dataSetName;
    State state = State::Inactive;
    std::string filterText;
    bool filtered = false;
    std::vector<IndexDef> indexDefs;
    std::string indexName; // "" for the order of loading
    std::vector<std::unique_ptr<Field>> persistent;
    std::vector<std::unique_ptr<Field>> dynamic;
    std::vector<Field*> fields; // while open, in column order
    std::vector<std::unique_ptr<Record>> all;     // by order key
    std::vector<std::unique_ptr<Record>> deleted; // loaded rows deleted since the last merge
    std::vector<Record*> view;                    // rows passing the filter, in index order
    int pos = -1;
    bool bof = true;
    bool eof = true;
    Row buffer;               // the row being edited or inserted
    Record* editing = nullptr;
    std::int64_t insertOrder = 0;
    std::uint64_t nextSeq = 1;
    FilterExpression filter;
    IndexPlan index;
    std::vector<DataSetObserver*> observers;

    // What a packet becomes once checked; nothing of the data set changes until commit.
    struct Prepared {
        std::vector<FieldDef> defs;
        std::vector<Field*> persistentAt; // per column; nullptr: a field made from the packet
        std::vector<std::unique_ptr<Record>> records;
        FilterExpression filter;
        IndexPlan index;
    };

    [[noreturn]] void fail(const std::string& message) const;
    void checkActive() const;
    bool editingState() const;
    Record* current() const;
    void notifyState();
    void notifyData();
    void scrolled();
    static int columnIn(const std::vector<FieldDef>& defs, std::string_view name);
    std::vector<FieldDef> currentDefs() const;
    static FilterExpression::FieldLookup lookupIn(const std::vector<FieldDef>& defs);
    IndexPlan planFor(const std::string& wanted, const std::vector<FieldDef>& defs) const;
    const IndexDef* findIndex(const std::string& name) const;

    // Throws naming the index when two rows share the key of a unique index.
    void checkUnique(const std::vector<FieldDef>& defs,
                     const std::vector<std::unique_ptr<Record>>& rows) const;

    void checkUniqueRow(const Row& values, const Record* self) const;
    Prepared prepare(const DataPacket& packet) const;
    void commit(Prepared&& p);
    void openWith(const DataPacket& packet, bool fromPacket);
    void clearAll();
    bool passes(const Record& r) const;
    void rebuildView();

    // After the rows or their order changed: stays on the same row when it is still shown,
    // else on the row now at the same place.
    void rebuildKeeping(Record* keep);
    void placeCursor(Record* keep, int fallback);

    // A posted row takes its place in the view without a full rebuild.
    void reposition(Record* rec);
    size_t allIndexOf(const Record* rec) const;

    // Deleted rows are renumbered with the others: cancelUpdates puts them back by their key.
    void renumber();

    // The order key of a row inserted before the current one in the order of loading.
    std::int64_t orderBefore(const Record* cur);
    std::int64_t orderAtEnd() const;
    void checkBrowseMode();
    void startInsert(bool append);
    void leaveEditing();
    void moveTo(int newPos);
    void cursorMove();
    Delta makeDelta() const;
};

} // namespace hostfw
