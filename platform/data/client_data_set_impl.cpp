/*
 * Keeps the rows of a client-side data set, with its cursor, filter, index order and change log. A
 * packet is first turned into a complete Prepared and only then committed, so a bad packet throws
 * while the old rows are still in place. Records are owned by `all`, sorted by order key, and by
 * `deleted`; the view holds bare pointers to those that pass the filter, sorted by the index plan.
 * Whatever changes rows, filter or index must therefore refresh the view and then place the cursor
 * again. Edits stay in a separate buffer, and makeDelta later reads the marks left on the records
 * to list the changes.
 */
#include "platform/data/client_data_set_impl.h"

#include "platform/core/errors.h"
#include "platform/core/text.h"

#include <algorithm>

namespace hostfw {

namespace Internal {

// Unassigned and Null count as the same empty value in key comparisons and in the delta.
Variant plain(const Variant& v) { return v.isUnassigned() ? Variant::null() : v; }

Row plainRow(const Row& row)
{
    Row out;
    out.reserve(row.size());
    for (const auto& v : row)
        out.push_back(plain(v));
    return out;
}

// Case is folded only when both sides are text; any other pair goes through Variant::compare even
// in a case-insensitive index.
int compareValues(const Variant& a, const Variant& b, bool caseInsensitive)
{
    if (caseInsensitive && a.type() == Variant::Type::Text && b.type() == Variant::Type::Text) {
        const std::string ua = toUpper(a.toText()), ub = toUpper(b.toText());
        return ua < ub ? -1 : (ub < ua ? 1 : 0);
    }
    return Variant::compare(plain(a), plain(b));
}

// The first column that differs decides, and descending flips the sign for the whole key. A plan
// without columns finds all rows equal.
int compareKeys(const IndexPlan& plan, const Row& a, const Row& b)
{
    for (const int c : plan.columns) {
        int r = compareValues(a[static_cast<size_t>(c)], b[static_cast<size_t>(c)],
                              plan.caseInsensitive);
        if (r != 0)
            return plan.descending ? -r : r;
    }
    return 0;
}

// Equal keys fall back to the order key, which stays ascending even in a descending index. With an
// empty plan this is simply the order of loading.
bool lessRecord(const IndexPlan& plan, const Record* a, const Record* b)
{
    const int r = compareKeys(plan, a->values, b->values);
    return r != 0 ? r < 0 : a->order < b->order;
}

bool byOrder(const std::unique_ptr<Record>& r, std::int64_t order)
{
    return r->order < order;
}

// Blank parts are dropped, so "A; B;" gives A and B.
std::vector<std::string> splitNames(const std::string& text)
{
    std::vector<std::string> out;
    for (auto& part : split(text, ';')) {
        std::string name = trim(part);
        if (!name.empty())
            out.push_back(std::move(name));
    }
    return out;
}

// Values already of the field's kind skip the conversion. A Date field has no such shortcut, so
// even a DateTime value goes through coerceToField, and so does a non-empty text for a field with
// a size limit.
Variant loadValue(const FieldDef& def, const Variant& v)
{
    using T = Variant::Type;
    if (v.isEmpty())
        return Variant::null();
    const T t = v.type();
    switch (def.type) {
    case FieldType::String:
        if (t == T::Text && def.size == 0)
            return v;
        break;
    case FieldType::DateTime:
        if (t == T::DateTime)
            return v;
        break;
    case FieldType::Integer:
        if (t == T::Integer)
            return v;
        break;
    case FieldType::Float:
        if (t == T::Float)
            return v;
        break;
    case FieldType::Boolean:
        if (t == T::Boolean)
            return v;
        break;
    case FieldType::Date: break;
    }
    // An empty text fits any size, so it is returned before coerceToField can turn it into
    // something else.
    if (def.type == FieldType::String && t == T::Text && v.toText().empty())
        return v;
    return coerceToField(def, v);
}

} // namespace Internal

ClientDataSet::Impl::Impl(ClientDataSet& owner, std::string name)
    : q(owner), dataSetName(std::move(name))
{
}

// Always throws, so callers may use a pointer or column right after the check that calls this.
void ClientDataSet::Impl::fail(const std::string& message) const
{
    const std::string who = dataSetName.empty() ? std::string("Conjunto de dados") : dataSetName;
    throw Error("data", who + ": " + message);
}

void ClientDataSet::Impl::checkActive() const
{
    if (state == State::Inactive)
        fail("o conjunto de dados está fechado");
}

bool ClientDataSet::Impl::editingState() const
{
    return state == State::Edit || state == State::Insert;
}

ClientDataSet::Impl::Record* ClientDataSet::Impl::current() const
{
    return pos >= 0 && static_cast<size_t>(pos) < view.size() ? view[static_cast<size_t>(pos)]
                                                              : nullptr;
}

// Observers may unregister themselves or others while being called. The loop runs over a copy and
// looks each one up in the live list first, so one removed during the round is skipped and one
// added waits for the next round.
void ClientDataSet::Impl::notifyState()
{
    const auto copy = observers;
    for (auto* o : copy)
        if (std::find(observers.begin(), observers.end(), o) != observers.end())
            o->dataSetStateChanged(q);
}

void ClientDataSet::Impl::notifyData()
{
    const auto copy = observers;
    for (auto* o : copy)
        if (std::find(observers.begin(), observers.end(), o) != observers.end())
            o->dataSetDataChanged(q);
}

void ClientDataSet::Impl::scrolled()
{
    notifyData();
    if (q.afterScroll)
        q.afterScroll(q);
}

int ClientDataSet::Impl::columnIn(const std::vector<FieldDef>& defs, std::string_view name)
{
    for (size_t i = 0; i < defs.size(); ++i)
        if (equalsIgnoreCase(defs[i].name, name))
            return static_cast<int>(i);
    return -1;
}

// While open, the position in the result equals the column in the rows, which planFor relies on.
// While closed, only the persistent fields are known.
std::vector<FieldDef> ClientDataSet::Impl::currentDefs() const
{
    std::vector<FieldDef> defs;
    if (q.active()) {
        for (auto* f : fields)
            defs.push_back(f->def());
    } else {
        for (auto& f : persistent)
            defs.push_back(f->def());
    }
    return defs;
}

// The lookup keeps a reference to defs, so the vector must outlive every use of the returned
// function.
FilterExpression::FieldLookup ClientDataSet::Impl::lookupIn(const std::vector<FieldDef>& defs)
{
    return [&defs](std::string_view name) -> std::optional<FilterExpression::Column> {
        const int c = columnIn(defs, name);
        if (c < 0)
            return std::nullopt;
        return FilterExpression::Column{c, defs[static_cast<size_t>(c)].type};
    };
}

// Column numbers are positions in defs, so the plan fits only rows laid out the same way. An empty
// name gives the plan without columns, meaning the order of loading.
ClientDataSet::Impl::IndexPlan ClientDataSet::Impl::planFor(const std::string& wanted,
                                                          const std::vector<FieldDef>& defs) const
{
    IndexPlan plan;
    if (wanted.empty())
        return plan;
    const IndexDef* def = findIndex(wanted);
    if (!def)
        fail("índice desconhecido '" + wanted + "'");
    for (const auto& name : Internal::splitNames(def->fields)) {
        const int c = columnIn(defs, name);
        if (c < 0)
            fail("o índice " + def->name + " usa o campo desconhecido '" + name + "'");
        plan.columns.push_back(c);
    }
    plan.caseInsensitive = (def->options & ixCaseInsensitive) != 0;
    plan.descending = (def->options & ixDescending) != 0;
    return plan;
}

// The pointer goes into indexDefs and is lost when that vector changes.
const ClientDataSet::IndexDef* ClientDataSet::Impl::findIndex(const std::string& name) const
{
    for (const auto& def : indexDefs)
        if (equalsIgnoreCase(def.name, name))
            return &def;
    return nullptr;
}

void ClientDataSet::Impl::checkUnique(const std::vector<FieldDef>& defs,
                 const std::vector<std::unique_ptr<Record>>& rows) const
{
    for (const auto& def : indexDefs) {
        if ((def.options & ixUnique) == 0)
            continue;
        const IndexPlan plan = planFor(def.name, defs);
        std::vector<const Record*> sorted;
        sorted.reserve(rows.size());
        for (const auto& r : rows)
            sorted.push_back(r.get());
        // Sorting on the key alone, without the order key, puts equal keys side by side, so
        // comparing neighbours finds every repeat.
        std::sort(sorted.begin(), sorted.end(), [&](const Record* a, const Record* b) {
            return Internal::compareKeys(plan, a->values, b->values) < 0;
        });
        for (size_t i = 1; i < sorted.size(); ++i)
            if (Internal::compareKeys(plan, sorted[i - 1]->values, sorted[i]->values) == 0)
                fail("chave repetida no índice único " + def.name);
    }
}

// Checks against all rows, including those the filter hides. self is the row being replaced and is
// skipped, or it would clash with its own old key.
void ClientDataSet::Impl::checkUniqueRow(const Row& values, const Record* self) const
{
    std::vector<FieldDef> defs = currentDefs();
    for (const auto& def : indexDefs) {
        if ((def.options & ixUnique) == 0)
            continue;
        const IndexPlan plan = planFor(def.name, defs);
        for (const auto& r : all)
            if (r.get() != self && Internal::compareKeys(plan, r->values, values) == 0)
                fail("chave repetida no índice único " + def.name);
    }
}

// Persistent fields take the first columns, then the packet's other fields follow. With persistent
// B and a packet of A, B, C, the columns are B, A, C and source is 1, 0, 2.
ClientDataSet::Impl::Prepared ClientDataSet::Impl::prepare(const DataPacket& packet) const
{
    Prepared p;
    std::vector<int> source; // packet column of each final column
    for (const auto& f : persistent) {
        const int c = packet.fieldIndex(f->fieldName());
        if (c < 0)
            fail("o campo " + f->fieldName() + " não existe nos dados recebidos");
        p.defs.push_back(f->def());
        p.persistentAt.push_back(f.get());
        source.push_back(c);
    }
    for (size_t c = 0; c < packet.fields.size(); ++c) {
        // Skips packet fields already taken by a persistent field, and a name repeated in the
        // packet.
        if (columnIn(p.defs, packet.fields[c].name) >= 0)
            continue;
        p.defs.push_back(packet.fields[c]);
        p.persistentAt.push_back(nullptr);
        source.push_back(static_cast<int>(c));
    }
    p.records.reserve(packet.rows.size());
    for (size_t r = 0; r < packet.rows.size(); ++r) {
        const Row& in = packet.rows[r];
        // This must come before the values are read, since source indexes into the row without a
        // check.
        if (in.size() != packet.fields.size())
            fail("linha " + std::to_string(r + 1) + ": tem " + std::to_string(in.size())
                 + " valores para " + std::to_string(packet.fields.size()) + " campos");
        auto rec = std::make_unique<Record>();
        rec->values.reserve(p.defs.size());
        for (size_t c = 0; c < p.defs.size(); ++c) {
            try {
                rec->values.push_back(
                    Internal::loadValue(p.defs[c], in[static_cast<size_t>(source[c])]));
            } catch (const Error& e) {
                fail("linha " + std::to_string(r + 1) + ", campo " + p.defs[c].name + ": "
                     + e.message());
            }
        }
        // Rows get the keys 0, 1048576, 2097152 and so on, already ascending as `all` requires.
        rec->order = static_cast<std::int64_t>(r) * Internal::kOrderGap;
        p.records.push_back(std::move(rec));
    }
    p.index = planFor(indexName, p.defs);
    checkUnique(p.defs, p.records);
    // A syntax error is thrown even while the filter is off; only a failure to bind is tolerated
    // then.
    p.filter = FilterExpression::parse(filterText);
    try {
        p.filter.bind(lookupIn(p.defs));
    } catch (const Error&) {
        // A filter naming a field of other data only matters while it is switched on.
        if (filtered)
            throw;
    }
    return p;
}

// Does not set the state or notify anyone; openWith does both afterwards.
void ClientDataSet::Impl::commit(Prepared&& p)
{
    // Cleared first because it points into dynamic, whose fields are destroyed next.
    fields.clear();
    dynamic.clear();
    for (size_t c = 0; c < p.defs.size(); ++c) {
        Field* f = p.persistentAt[c];
        if (!f) {
            dynamic.push_back(std::make_unique<Field>(q, p.defs[c]));
            f = dynamic.back().get();
        }
        f->m_column = static_cast<int>(c);
        fields.push_back(f);
    }
    all = std::move(p.records);
    deleted.clear();
    filter = std::move(p.filter);
    index = std::move(p.index);
    buffer.clear();
    editing = nullptr;
    // The old view points to records just destroyed, so it must be rebuilt before anything reads
    // it.
    rebuildView();
    pos = view.empty() ? -1 : 0;
    bof = true;
    eof = view.empty();
}

void ClientDataSet::Impl::openWith(const DataPacket& packet, bool fromPacket)
{
    if (fromPacket && q.beforeGetRecords)
        q.beforeGetRecords(q);
    // Prepared before closing, so a packet that fails leaves the open data untouched.
    Prepared p = prepare(packet);
    if (q.active())
        q.close();
    commit(std::move(p));
    state = State::Browse;
    notifyState();
    notifyData();
    if (q.afterOpen)
        q.afterOpen(q);
}

// Persistent fields survive but lose their column. State and observers are left to the caller.
void ClientDataSet::Impl::clearAll()
{
    fields.clear();
    for (auto& f : persistent)
        f->m_column = -1;
    dynamic.clear();
    all.clear();
    deleted.clear();
    view.clear();
    buffer.clear();
    editing = nullptr;
    pos = -1;
    bof = eof = true;
}

bool ClientDataSet::Impl::passes(const Record& r) const
{
    return !filtered || !filter.bound() || filter.matches(r.values);
}

// `all` is already in key order, so sorting is needed only for an index. The cursor is not moved
// here, and pos may be out of range until placeCursor runs.
void ClientDataSet::Impl::rebuildView()
{
    view.clear();
    view.reserve(all.size());
    for (auto& r : all)
        if (passes(*r))
            view.push_back(r.get());
    if (!index.columns.empty())
        std::stable_sort(view.begin(), view.end(), [this](const Record* a, const Record* b) {
            return Internal::lessRecord(index, a, b);
        });
}

void ClientDataSet::Impl::rebuildKeeping(Record* keep)
{
    const int oldPos = pos;
    rebuildView();
    placeCursor(keep, oldPos);
}

// Without keep in the view, the fallback is clamped: with three rows, 3 becomes 2 and -1 becomes
// 0. Both end flags are cleared whenever there are rows.
void ClientDataSet::Impl::placeCursor(Record* keep, int fallback)
{
    bof = eof = view.empty();
    if (view.empty()) {
        pos = -1;
        return;
    }
    if (keep) {
        const auto it = std::find(view.begin(), view.end(), keep);
        if (it != view.end()) {
            pos = static_cast<int>(it - view.begin());
            return;
        }
    }
    pos = std::clamp(fallback, 0, static_cast<int>(view.size()) - 1);
}

// The row is taken out before the search because its changed key may no longer fit its old place,
// and lower_bound needs a sorted view. If the filter now hides it, the cursor stays at the place
// it left.
void ClientDataSet::Impl::reposition(Record* rec)
{
    int fallback = pos;
    const auto it = std::find(view.begin(), view.end(), rec);
    if (it != view.end()) {
        fallback = static_cast<int>(it - view.begin());
        view.erase(it);
    }
    if (passes(*rec)) {
        const auto at = std::lower_bound(view.begin(), view.end(), rec,
                                         [this](const Record* a, const Record* b) {
                                             return Internal::lessRecord(index, a, b);
                                         });
        fallback = static_cast<int>(at - view.begin());
        view.insert(at, rec);
    }
    placeCursor(rec, fallback);
}

// Binary search, valid only while `all` is sorted by order key.
size_t ClientDataSet::Impl::allIndexOf(const Record* rec) const
{
    const auto it = std::lower_bound(all.begin(), all.end(), rec->order, Internal::byOrder);
    return static_cast<size_t>(it - all.begin());
}

// The relative order is kept, so `all` and the view stay sorted. Keys 0, 5, 6 become 0, 1048576,
// 2097152.
void ClientDataSet::Impl::renumber()
{
    std::vector<Record*> rows;
    rows.reserve(all.size() + deleted.size());
    for (auto& r : all)
        rows.push_back(r.get());
    for (auto& r : deleted)
        rows.push_back(r.get());
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Record* a, const Record* b) { return a->order < b->order; });
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->order = static_cast<std::int64_t>(i) * Internal::kOrderGap;
}

// Takes the midpoint between the row and its predecessor: between 0 and 1048576 that is 524288.
// Before the first row, the result is one full gap below it. Repeated inserts before the same row
// halve the gap, so 20 fit into a fresh one before a renumber is needed.
std::int64_t ClientDataSet::Impl::orderBefore(const Record* cur)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const size_t i = allIndexOf(cur);
        // Read again on each attempt, since renumber changes the key of cur too.
        const std::int64_t hi = cur->order;
        const std::int64_t lo = i == 0 ? hi - 2 * Internal::kOrderGap : all[i - 1]->order;
        if (hi - lo >= 2)
            return lo + (hi - lo) / 2;
        renumber();
    }
    return cur->order - 1;
}

std::int64_t ClientDataSet::Impl::orderAtEnd() const
{
    return all.empty() ? 0 : all.back()->order + Internal::kOrderGap;
}

void ClientDataSet::Impl::checkBrowseMode()
{
    if (editingState())
        q.post();
}

// Creates no Record: only the buffer of unassigned values and the order key are set up. editing
// stays null, which tells an insert from an edit of an existing row.
void ClientDataSet::Impl::startInsert(bool append)
{
    checkActive();
    checkBrowseMode();
    checkActive(); // a post handler may have closed the data set
    if (q.beforeInsert)
        q.beforeInsert(q);
    // Read only after the post and beforeInsert, as either can move the cursor or change the rows.
    Record* cur = current();
    insertOrder = append || !cur ? orderAtEnd() : orderBefore(cur);
    buffer.assign(fields.size(), Variant());
    editing = nullptr;
    state = State::Insert;
    notifyState();
    notifyData();
    if (q.afterInsert)
        q.afterInsert(q);
}

// Drops the buffer without notifying; that is up to the caller.
void ClientDataSet::Impl::leaveEditing()
{
    buffer.clear();
    editing = nullptr;
    state = State::Browse;
}

// Does not check the range or touch bof and eof. Staying on the same row raises no events.
void ClientDataSet::Impl::moveTo(int newPos)
{
    if (newPos == pos)
        return;
    pos = newPos;
    scrolled();
}

void ClientDataSet::Impl::cursorMove()
{
    checkActive();
    if (editingState()) {
        q.post();
        // An afterPost handler may have closed the set.
        checkActive();
    }
}

// Each row gives at most one change, from its loaded values to its present ones: a row edited from
// A to B and then to C gives one update with old A and new C.
Delta ClientDataSet::Impl::makeDelta() const
{
    using Internal::plainRow;
    Delta delta;
    for (auto* f : fields)
        delta.fields.push_back(f->def());
    std::vector<std::pair<std::uint64_t, Delta::Change>> log;
    // A row edited before its deletion is reported with its loaded values, not the edited ones.
    for (const auto& r : deleted)
        log.push_back({r->logSeq, {Delta::Op::Delete, {},
                                   plainRow(r->original ? *r->original : r->values)}});
    for (const auto& r : all) {
        // Tested before original, so an added row that was edited later is still a single insert
        // with its latest values.
        if (r->inserted)
            log.push_back({r->logSeq, {Delta::Op::Insert, {}, plainRow(r->values)}});
        else if (r->original)
            log.push_back({r->logSeq, {Delta::Op::Update, plainRow(*r->original),
                                       plainRow(r->values)}});
    }
    // The loops collect deletions first; sorting by logSeq restores the sequence in which rows
    // entered the log, so an insert numbered 1 comes before a delete numbered 2.
    std::stable_sort(log.begin(), log.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : log)
        delta.changes.push_back(std::move(entry.second));
    return delta;
}
} // namespace hostfw
