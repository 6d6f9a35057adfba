#include "platform/data/client_data_set.h"

#include "platform/core/errors.h"
#include "platform/core/text.h"
#include "platform/data/filter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace hostfw {

namespace {

// One row of the data set. Rows keep an order key for the order of loading, so that an insert
// at the cursor needs no renumbering of the others (gaps are left between keys).
struct Record {
    Row values;
    std::int64_t order = 0;
    bool inserted = false;       // added since the last load or merge
    std::optional<Row> original; // a loaded row as it was loaded, once it has been changed
    std::uint64_t logSeq = 0;    // when the row entered the change log; 0: not in it
};

constexpr std::int64_t kOrderGap = std::int64_t{1} << 20;

Variant plain(const Variant& v) { return v.isUnassigned() ? Variant::null() : v; }

Row plainRow(const Row& row)
{
    Row out;
    out.reserve(row.size());
    for (const auto& v : row)
        out.push_back(plain(v));
    return out;
}

// The ordering of an index over the columns of the open data set.
struct IndexPlan {
    std::vector<int> columns;
    bool caseInsensitive = false;
    bool descending = false;
};

int compareValues(const Variant& a, const Variant& b, bool caseInsensitive)
{
    if (caseInsensitive && a.type() == Variant::Type::Text && b.type() == Variant::Type::Text) {
        const std::string ua = toUpper(a.toText()), ub = toUpper(b.toText());
        return ua < ub ? -1 : (ub < ua ? 1 : 0);
    }
    return Variant::compare(plain(a), plain(b));
}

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

bool lessRecord(const IndexPlan& plan, const Record* a, const Record* b)
{
    const int r = compareKeys(plan, a->values, b->values);
    return r != 0 ? r < 0 : a->order < b->order;
}

bool byOrder(const std::unique_ptr<Record>& r, std::int64_t order) { return r->order < order; }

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

// Keeps loaded values exactly as they are (an empty text stays a text), converting only what
// is not already of the field's kind.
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
    if (def.type == FieldType::String && t == T::Text && v.toText().empty())
        return v;
    return coerceToField(def, v);
}

} // namespace

struct ClientDataSet::Impl {
    explicit Impl(ClientDataSet& owner) : q(owner) {}

    ClientDataSet& q;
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

    [[noreturn]] void fail(const std::string& message) const
    {
        throw Error("data", (q.m_name.empty() ? std::string("Conjunto de dados")
                                              : q.m_name)
                                + ": " + message);
    }

    void checkActive() const
    {
        if (q.m_state == State::Inactive)
            fail("o conjunto de dados está fechado");
    }

    bool editingState() const { return q.m_state == State::Edit || q.m_state == State::Insert; }

    Record* current() const
    {
        return pos >= 0 && static_cast<size_t>(pos) < view.size() ? view[static_cast<size_t>(pos)]
                                                                  : nullptr;
    }

    void notifyState()
    {
        const auto copy = observers;
        for (auto* o : copy)
            if (std::find(observers.begin(), observers.end(), o) != observers.end())
                o->dataSetStateChanged(q);
    }

    void notifyData()
    {
        const auto copy = observers;
        for (auto* o : copy)
            if (std::find(observers.begin(), observers.end(), o) != observers.end())
                o->dataSetDataChanged(q);
    }

    void scrolled()
    {
        notifyData();
        if (q.afterScroll)
            q.afterScroll(q);
    }

    static int columnIn(const std::vector<FieldDef>& defs, std::string_view name)
    {
        for (size_t i = 0; i < defs.size(); ++i)
            if (equalsIgnoreCase(defs[i].name, name))
                return static_cast<int>(i);
        return -1;
    }

    std::vector<FieldDef> currentDefs() const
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

    static FilterExpression::FieldLookup lookupIn(const std::vector<FieldDef>& defs)
    {
        return [&defs](std::string_view name) -> std::optional<FilterExpression::Column> {
            const int c = columnIn(defs, name);
            if (c < 0)
                return std::nullopt;
            return FilterExpression::Column{c, defs[static_cast<size_t>(c)].type};
        };
    }

    IndexPlan planFor(const std::string& indexName, const std::vector<FieldDef>& defs) const
    {
        IndexPlan plan;
        if (indexName.empty())
            return plan;
        const IndexDef* def = findIndex(indexName);
        if (!def)
            fail("índice desconhecido '" + indexName + "'");
        for (const auto& name : splitNames(def->fields)) {
            const int c = columnIn(defs, name);
            if (c < 0)
                fail("o índice " + def->name + " usa o campo desconhecido '" + name + "'");
            plan.columns.push_back(c);
        }
        plan.caseInsensitive = (def->options & ixCaseInsensitive) != 0;
        plan.descending = (def->options & ixDescending) != 0;
        return plan;
    }

    const IndexDef* findIndex(const std::string& name) const
    {
        for (const auto& def : q.m_indexDefs)
            if (equalsIgnoreCase(def.name, name))
                return &def;
        return nullptr;
    }

    // Throws naming the index when two rows share the key of a unique index.
    void checkUnique(const std::vector<FieldDef>& defs,
                     const std::vector<std::unique_ptr<Record>>& rows) const
    {
        for (const auto& def : q.m_indexDefs) {
            if ((def.options & ixUnique) == 0)
                continue;
            const IndexPlan plan = planFor(def.name, defs);
            std::vector<const Record*> sorted;
            sorted.reserve(rows.size());
            for (const auto& r : rows)
                sorted.push_back(r.get());
            std::sort(sorted.begin(), sorted.end(), [&](const Record* a, const Record* b) {
                return compareKeys(plan, a->values, b->values) < 0;
            });
            for (size_t i = 1; i < sorted.size(); ++i)
                if (compareKeys(plan, sorted[i - 1]->values, sorted[i]->values) == 0)
                    fail("chave repetida no índice único " + def.name);
        }
    }

    void checkUniqueRow(const Row& values, const Record* self) const
    {
        std::vector<FieldDef> defs = currentDefs();
        for (const auto& def : q.m_indexDefs) {
            if ((def.options & ixUnique) == 0)
                continue;
            const IndexPlan plan = planFor(def.name, defs);
            for (const auto& r : all)
                if (r.get() != self && compareKeys(plan, r->values, values) == 0)
                    fail("chave repetida no índice único " + def.name);
        }
    }

    Prepared prepare(const DataPacket& packet) const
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
            if (columnIn(p.defs, packet.fields[c].name) >= 0)
                continue;
            p.defs.push_back(packet.fields[c]);
            p.persistentAt.push_back(nullptr);
            source.push_back(static_cast<int>(c));
        }
        p.records.reserve(packet.rows.size());
        for (size_t r = 0; r < packet.rows.size(); ++r) {
            const Row& in = packet.rows[r];
            if (in.size() != packet.fields.size())
                fail("linha " + std::to_string(r + 1) + ": tem " + std::to_string(in.size())
                     + " valores para " + std::to_string(packet.fields.size()) + " campos");
            auto rec = std::make_unique<Record>();
            rec->values.reserve(p.defs.size());
            for (size_t c = 0; c < p.defs.size(); ++c) {
                try {
                    rec->values.push_back(
                        loadValue(p.defs[c], in[static_cast<size_t>(source[c])]));
                } catch (const Error& e) {
                    fail("linha " + std::to_string(r + 1) + ", campo " + p.defs[c].name + ": "
                         + e.message());
                }
            }
            rec->order = static_cast<std::int64_t>(r) * kOrderGap;
            p.records.push_back(std::move(rec));
        }
        p.index = planFor(q.m_indexName, p.defs);
        checkUnique(p.defs, p.records);
        p.filter = FilterExpression::parse(q.m_filterText);
        try {
            p.filter.bind(lookupIn(p.defs));
        } catch (const Error&) {
            // A filter naming a field of other data only matters while it is switched on.
            if (q.m_filtered)
                throw;
        }
        return p;
    }

    void commit(Prepared&& p)
    {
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
        rebuildView();
        pos = view.empty() ? -1 : 0;
        bof = true;
        eof = view.empty();
    }

    void openWith(const DataPacket& packet, bool fromPacket)
    {
        if (fromPacket && q.beforeGetRecords)
            q.beforeGetRecords(q);
        Prepared p = prepare(packet);
        if (q.active())
            q.close();
        commit(std::move(p));
        q.m_state = State::Browse;
        notifyState();
        notifyData();
        if (q.afterOpen)
            q.afterOpen(q);
    }

    void clearAll()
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

    bool passes(const Record& r) const
    {
        return !q.m_filtered || !filter.bound() || filter.matches(r.values);
    }

    void rebuildView()
    {
        view.clear();
        view.reserve(all.size());
        for (auto& r : all)
            if (passes(*r))
                view.push_back(r.get());
        if (!index.columns.empty())
            std::stable_sort(view.begin(), view.end(), [this](const Record* a, const Record* b) {
                return lessRecord(index, a, b);
            });
    }

    // After the rows or their order changed: stays on the same row when it is still shown,
    // else on the row now at the same place.
    void rebuildKeeping(Record* keep)
    {
        const int oldPos = pos;
        rebuildView();
        placeCursor(keep, oldPos);
    }

    void placeCursor(Record* keep, int fallback)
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

    // A posted row takes its place in the view without a full rebuild.
    void reposition(Record* rec)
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
                                                 return lessRecord(index, a, b);
                                             });
            fallback = static_cast<int>(at - view.begin());
            view.insert(at, rec);
        }
        placeCursor(rec, fallback);
    }

    size_t allIndexOf(const Record* rec) const
    {
        const auto it = std::lower_bound(all.begin(), all.end(), rec->order, byOrder);
        return static_cast<size_t>(it - all.begin());
    }

    // Deleted rows are renumbered with the others: cancelUpdates puts them back by their key.
    void renumber()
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
            rows[i]->order = static_cast<std::int64_t>(i) * kOrderGap;
    }

    // The order key of a row inserted before the current one in the order of loading.
    std::int64_t orderBefore(const Record* cur)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const size_t i = allIndexOf(cur);
            const std::int64_t hi = cur->order;
            const std::int64_t lo = i == 0 ? hi - 2 * kOrderGap : all[i - 1]->order;
            if (hi - lo >= 2)
                return lo + (hi - lo) / 2;
            renumber();
        }
        return cur->order - 1;
    }

    std::int64_t orderAtEnd() const { return all.empty() ? 0 : all.back()->order + kOrderGap; }

    void checkBrowseMode()
    {
        if (editingState())
            q.post();
    }

    void startInsert(bool append)
    {
        checkActive();
        checkBrowseMode();
        checkActive(); // a post handler may have closed the data set
        if (q.beforeInsert)
            q.beforeInsert(q);
        Record* cur = current();
        insertOrder = append || !cur ? orderAtEnd() : orderBefore(cur);
        buffer.assign(fields.size(), Variant());
        editing = nullptr;
        q.m_state = State::Insert;
        notifyState();
        notifyData();
        if (q.afterInsert)
            q.afterInsert(q);
    }

    void leaveEditing()
    {
        buffer.clear();
        editing = nullptr;
        q.m_state = State::Browse;
    }

    void moveTo(int newPos)
    {
        if (newPos == pos)
            return;
        pos = newPos;
        scrolled();
    }

    void cursorMove()
    {
        checkActive();
        checkBrowseMode();
        checkActive();
    }

    Delta makeDelta() const
    {
        Delta d;
        for (auto* f : fields)
            d.fields.push_back(f->def());
        std::vector<std::pair<std::uint64_t, Delta::Change>> log;
        for (const auto& r : deleted)
            log.push_back({r->logSeq, {Delta::Op::Delete, {},
                                       plainRow(r->original ? *r->original : r->values)}});
        for (const auto& r : all) {
            if (r->inserted)
                log.push_back({r->logSeq, {Delta::Op::Insert, {}, plainRow(r->values)}});
            else if (r->original)
                log.push_back(
                    {r->logSeq, {Delta::Op::Update, plainRow(*r->original), plainRow(r->values)}});
        }
        std::stable_sort(log.begin(), log.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& entry : log)
            d.changes.push_back(std::move(entry.second));
        return d;
    }
};

// --- Field -------------------------------------------------------------------------------

Field::Field(ClientDataSet& owner, FieldDef def) : m_owner(owner), m_def(std::move(def)) {}

std::string Field::displayLabel() const
{
    return m_def.displayLabel.empty() ? m_def.name : m_def.displayLabel;
}

int Field::displayWidth() const
{
    if (m_def.displayWidth > 0)
        return m_def.displayWidth;
    switch (m_def.type) {
    case FieldType::String: return m_def.size > 0 ? m_def.size : 20;
    case FieldType::Date: return 10;
    case FieldType::DateTime: return 19;
    case FieldType::Integer: return 10;
    case FieldType::Float: return 15;
    case FieldType::Boolean: return 5;
    }
    return 10;
}

Variant Field::value() const
{
    const auto& d = *m_owner.d;
    if (m_column < 0)
        return Variant::null();
    const auto col = static_cast<size_t>(m_column);
    if (d.editingState())
        return col < d.buffer.size() ? plain(d.buffer[col]) : Variant::null();
    if (const Record* r = d.current())
        return plain(r->values[col]);
    return Variant::null();
}

void Field::setValue(const Variant& value)
{
    auto& d = *m_owner.d;
    if (m_column < 0 || !m_owner.active())
        d.fail("campo " + m_def.name + ": o conjunto de dados está fechado");
    if (!d.editingState())
        d.fail("campo " + m_def.name + ": o conjunto de dados não está em edição nem inclusão");
    if (m_def.readOnly)
        d.fail("o campo " + m_def.name + " não pode ser alterado");
    d.buffer[static_cast<size_t>(m_column)] = coerceToField(m_def, value);
    d.notifyData();
}

bool Field::isNull() const { return value().isEmpty(); }

std::string Field::asString() const
{
    const Variant v = value();
    return v.isEmpty() ? std::string() : v.toText();
}

void Field::setAsString(const std::string& text) { setValue(Variant(text)); }

DateTime Field::asDateTime() const
{
    const Variant v = value();
    if (v.isEmpty())
        throw Error("data", "Campo " + m_def.name + " sem valor");
    try {
        return v.toDateTime();
    } catch (const Error& e) {
        throw Error("data", "Campo " + m_def.name + ": " + e.message());
    }
}

std::int64_t Field::asInteger() const
{
    const Variant v = value();
    if (v.isEmpty())
        return 0;
    try {
        return v.toInteger();
    } catch (const Error& e) {
        throw Error("data", "Campo " + m_def.name + ": " + e.message());
    }
}

std::string Field::displayText() const
{
    if (onGetText)
        return onGetText(*this);
    const Variant v = value();
    if (v.isEmpty())
        return {};
    if (v.type() == Variant::Type::DateTime) {
        const DateTime dt = v.toDateTime();
        std::string text = dt.date.format("dd/mm/yyyy");
        if (m_def.type == FieldType::DateTime && dt.msecs != 0)
            text += " " + dt.iso().substr(11, 8);
        return text;
    }
    return v.toText();
}

// --- ClientDataSet -----------------------------------------------------------------------

ClientDataSet::ClientDataSet(std::string name)
    : m_name(std::move(name)), d(std::make_unique<Impl>(*this))
{
}

ClientDataSet::~ClientDataSet()
{
    const auto copy = d->observers;
    for (auto* o : copy)
        o->dataSetDestroyed(*this);
}

Field& ClientDataSet::addField(FieldDef def)
{
    if (active())
        d->fail("não é possível acrescentar o campo " + def.name + " com os dados abertos");
    if (def.name.empty())
        d->fail("campo sem nome");
    if (findField(def.name))
        d->fail("o campo " + def.name + " já existe");
    d->persistent.push_back(std::make_unique<Field>(*this, std::move(def)));
    return *d->persistent.back();
}

std::vector<Field*> ClientDataSet::fields() const
{
    if (active())
        return d->fields;
    std::vector<Field*> out;
    for (auto& f : d->persistent)
        out.push_back(f.get());
    return out;
}

int ClientDataSet::fieldCount() const
{
    return static_cast<int>(active() ? d->fields.size() : d->persistent.size());
}

Field* ClientDataSet::findField(const std::string& name) const
{
    if (active()) {
        for (auto* f : d->fields)
            if (equalsIgnoreCase(f->fieldName(), name))
                return f;
        return nullptr;
    }
    for (auto& f : d->persistent)
        if (equalsIgnoreCase(f->fieldName(), name))
            return f.get();
    return nullptr;
}

Field& ClientDataSet::fieldByName(const std::string& name) const
{
    if (Field* f = findField(name))
        return *f;
    d->fail("campo '" + name + "' não encontrado");
}

void ClientDataSet::setData(const DataPacket& packet) { d->openWith(packet, true); }

void ClientDataSet::setData(const nlohmann::json& packet)
{
    d->openWith(DataPacket::fromJson(packet), true);
}

void ClientDataSet::createDataSet()
{
    if (d->persistent.empty())
        d->fail("não há campos definidos");
    DataPacket empty;
    for (auto& f : d->persistent)
        empty.fields.push_back(f->def());
    d->openWith(empty, false);
}

void ClientDataSet::emptyDataSet()
{
    if (!active()) {
        createDataSet();
        return;
    }
    const bool wasEditing = d->editingState();
    d->leaveEditing();
    d->all.clear();
    d->deleted.clear();
    d->view.clear();
    d->pos = -1;
    d->bof = d->eof = true;
    if (wasEditing)
        d->notifyState();
    d->notifyData();
}

void ClientDataSet::close()
{
    if (!active())
        return;
    if (beforeClose)
        beforeClose(*this);
    d->clearAll();
    m_state = State::Inactive;
    d->notifyState();
    if (afterClose)
        afterClose(*this);
}

DataPacket ClientDataSet::data() const
{
    DataPacket p;
    if (!active())
        return p;
    for (auto* f : d->fields)
        p.fields.push_back(f->def());
    std::vector<const Record*> rows;
    rows.reserve(d->all.size());
    for (auto& r : d->all)
        rows.push_back(r.get());
    if (!d->index.columns.empty())
        std::stable_sort(rows.begin(), rows.end(), [this](const Record* a, const Record* b) {
            return lessRecord(d->index, a, b);
        });
    p.rows.reserve(rows.size());
    for (const Record* r : rows)
        p.rows.push_back(plainRow(r->values));
    return p;
}

void ClientDataSet::copyFrom(const ClientDataSet& other)
{
    if (!other.active())
        d->fail("a origem da cópia (" + other.name() + ") está fechada");
    setData(other.data());
}

std::vector<Variant> ClientDataSet::columnValues(const std::string& fieldName) const
{
    const Field& f = fieldByName(fieldName);
    std::vector<Variant> out;
    if (f.m_column < 0)
        return out;
    out.reserve(d->view.size());
    for (const Record* r : d->view)
        out.push_back(plain(r->values[static_cast<size_t>(f.m_column)]));
    return out;
}

int ClientDataSet::changeCount() const
{
    int n = static_cast<int>(d->deleted.size());
    for (auto& r : d->all)
        if (r->inserted || r->original)
            ++n;
    return n;
}

Delta ClientDataSet::delta() const { return d->makeDelta(); }

void ClientDataSet::mergeChangeLog()
{
    for (auto& r : d->all) {
        r->inserted = false;
        r->original.reset();
        r->logSeq = 0;
    }
    d->deleted.clear();
}

void ClientDataSet::cancelUpdates()
{
    if (!active())
        return;
    if (d->editingState())
        cancel();
    Record* keep = d->current();
    std::vector<std::unique_ptr<Record>> kept;
    kept.reserve(d->all.size() + d->deleted.size());
    for (auto& r : d->all) {
        if (r->inserted) {
            if (r.get() == keep)
                keep = nullptr;
            continue;
        }
        if (r->original) {
            r->values = std::move(*r->original);
            r->original.reset();
        }
        r->logSeq = 0;
        kept.push_back(std::move(r));
    }
    for (auto& r : d->deleted) {
        if (r->original) {
            r->values = std::move(*r->original);
            r->original.reset();
        }
        r->logSeq = 0;
        kept.push_back(std::move(r));
    }
    d->deleted.clear();
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a->order < b->order; });
    d->all = std::move(kept);
    d->renumber();
    d->rebuildKeeping(keep);
    d->notifyData();
}

int ClientDataSet::recordCount() const { return active() ? static_cast<int>(d->view.size()) : 0; }

void ClientDataSet::first()
{
    d->cursorMove();
    d->bof = true;
    d->eof = d->view.empty();
    d->moveTo(d->view.empty() ? -1 : 0);
}

void ClientDataSet::last()
{
    d->cursorMove();
    d->eof = true;
    d->bof = d->view.empty();
    d->moveTo(static_cast<int>(d->view.size()) - 1);
}

void ClientDataSet::next()
{
    d->cursorMove();
    if (d->pos + 1 < static_cast<int>(d->view.size())) {
        d->bof = false;
        d->eof = false;
        d->moveTo(d->pos + 1);
    } else {
        d->eof = true;
    }
}

void ClientDataSet::prior()
{
    d->cursorMove();
    if (d->pos > 0) {
        d->bof = false;
        d->eof = false;
        d->moveTo(d->pos - 1);
    } else {
        d->bof = true;
    }
}

bool ClientDataSet::eof() const { return !active() || d->eof; }

bool ClientDataSet::bof() const { return !active() || d->bof; }

int ClientDataSet::recNo() const
{
    if (!active() || m_state == State::Insert || d->pos < 0)
        return 0;
    return d->pos + 1;
}

void ClientDataSet::setRecNo(int recNo)
{
    d->cursorMove();
    if (recNo < 1 || recNo > static_cast<int>(d->view.size()))
        d->fail("registro " + std::to_string(recNo) + " fora dos limites");
    d->bof = d->eof = false;
    d->moveTo(recNo - 1);
}

void ClientDataSet::insert() { d->startInsert(false); }

void ClientDataSet::append() { d->startInsert(true); }

void ClientDataSet::edit()
{
    d->checkActive();
    if (d->editingState())
        return;
    Record* cur = d->current();
    if (!cur)
        d->fail("não há registro para alterar");
    if (beforeEdit)
        beforeEdit(*this);
    d->editing = cur;
    d->buffer = cur->values;
    m_state = State::Edit;
    d->notifyState();
    if (afterEdit)
        afterEdit(*this);
}

void ClientDataSet::post()
{
    d->checkActive();
    if (!d->editingState())
        return;
    if (beforePost)
        beforePost(*this);
    if (!d->editingState())
        return; // the handler cancelled or closed
    Record* rec = nullptr;
    if (m_state == State::Insert) {
        d->checkUniqueRow(d->buffer, nullptr);
        auto r = std::make_unique<Record>();
        r->values = std::move(d->buffer);
        r->order = d->insertOrder;
        r->inserted = true;
        r->logSeq = d->nextSeq++;
        rec = r.get();
        d->all.insert(d->all.begin() + static_cast<std::ptrdiff_t>(d->allIndexOf(rec)),
                      std::move(r));
    } else {
        rec = d->editing;
        if (d->buffer != rec->values) {
            d->checkUniqueRow(d->buffer, rec);
            if (!rec->inserted && !rec->original) {
                rec->original = rec->values;
                rec->logSeq = d->nextSeq++;
            }
            rec->values = std::move(d->buffer);
            // Edited back to what was loaded: nothing left to send.
            if (rec->original && *rec->original == rec->values) {
                rec->original.reset();
                rec->logSeq = 0;
            }
        }
    }
    d->leaveEditing();
    d->reposition(rec);
    d->notifyState();
    d->notifyData();
    if (afterPost)
        afterPost(*this);
}

void ClientDataSet::cancel()
{
    if (!d->editingState())
        return;
    if (beforeCancel)
        beforeCancel(*this);
    if (!d->editingState())
        return;
    d->leaveEditing();
    d->notifyState();
    d->notifyData();
    if (afterCancel)
        afterCancel(*this);
}

void ClientDataSet::deleteRecord()
{
    d->checkActive();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    Record* cur = d->current();
    if (!cur)
        d->fail("não há registro para excluir");
    if (beforeDelete)
        beforeDelete(*this);
    cur = d->current();
    if (!cur)
        return;
    const bool wasEditing = d->editingState();
    d->leaveEditing();
    d->view.erase(d->view.begin() + d->pos);
    const size_t at = d->allIndexOf(cur);
    std::unique_ptr<Record> owned = std::move(d->all[at]);
    d->all.erase(d->all.begin() + static_cast<std::ptrdiff_t>(at));
    if (!owned->inserted) {
        if (owned->logSeq == 0)
            owned->logSeq = d->nextSeq++;
        d->deleted.push_back(std::move(owned));
    }
    d->placeCursor(nullptr, d->pos);
    if (wasEditing)
        d->notifyState();
    d->notifyData();
    if (afterDelete)
        afterDelete(*this);
}

void ClientDataSet::setUnsetFieldsNull()
{
    d->checkActive();
    Row* row = nullptr;
    if (d->editingState())
        row = &d->buffer;
    else if (Record* cur = d->current())
        row = &cur->values;
    if (!row)
        return;
    for (auto& v : *row)
        if (v.isUnassigned())
            v = Variant::null();
}

void ClientDataSet::setFilter(const std::string& text)
{
    FilterExpression expr = FilterExpression::parse(text);
    const std::vector<FieldDef> defs = d->currentDefs();
    if (!defs.empty())
        expr.bind(Impl::lookupIn(defs));
    m_filterText = text;
    d->filter = std::move(expr);
    if (active() && m_filtered) {
        d->rebuildKeeping(d->current());
        d->notifyData();
    }
}

void ClientDataSet::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    if (on && active() && !d->filter.bound())
        d->filter.bind(Impl::lookupIn(d->currentDefs()));
    m_filtered = on;
    if (active()) {
        d->rebuildKeeping(d->current());
        d->notifyData();
    }
}

void ClientDataSet::addIndex(const std::string& name, const std::string& fields,
                             unsigned options)
{
    if (trim(name).empty())
        d->fail("índice sem nome");
    if (d->findIndex(name))
        d->fail("o índice " + name + " já existe");
    const auto names = splitNames(fields);
    if (names.empty())
        d->fail("o índice " + name + " não tem campos");
    if (active())
        for (const auto& f : names)
            if (!findField(f))
                d->fail("o índice " + name + " usa o campo desconhecido '" + f + "'");
    m_indexDefs.push_back({name, fields, options});
    if ((options & ixUnique) != 0 && active()) {
        try {
            d->checkUnique(d->currentDefs(), d->all);
        } catch (...) {
            m_indexDefs.pop_back();
            throw;
        }
    }
}

bool ClientDataSet::hasIndex(const std::string& name) const { return d->findIndex(name) != nullptr; }

void ClientDataSet::setIndexName(const std::string& name)
{
    if (!name.empty() && !d->findIndex(name))
        d->fail("índice desconhecido '" + name + "'");
    if (!active()) {
        m_indexName = name;
        return;
    }
    IndexPlan plan = d->planFor(name, d->currentDefs());
    m_indexName = name;
    d->index = std::move(plan);
    d->rebuildKeeping(d->current());
    d->notifyData();
}

bool ClientDataSet::locate(const std::string& fieldNames, const std::vector<Variant>& values,
                           unsigned options)
{
    d->checkActive();
    const auto names = splitNames(fieldNames);
    if (names.size() != values.size())
        d->fail("locate com " + std::to_string(names.size()) + " campos e "
                + std::to_string(values.size()) + " valores");
    std::vector<int> columns;
    std::vector<Variant> targets;
    std::vector<bool> textual;
    for (size_t i = 0; i < names.size(); ++i) {
        const Field& f = fieldByName(names[i]);
        columns.push_back(f.m_column);
        const bool isText = f.dataType() == FieldType::String;
        textual.push_back(isText);
        // A partial key may be shorter than the field, never longer, so no size check here.
        if (isText)
            targets.push_back(values[i].isEmpty() ? Variant::null()
                                                  : Variant(values[i].toText()));
        else
            targets.push_back(coerceToField(f.def(), values[i]));
    }
    d->checkBrowseMode();
    d->checkActive();
    const bool ci = (options & loCaseInsensitive) != 0;
    const bool partial = (options & loPartialKey) != 0;
    auto matches = [&](const Record& r) {
        for (size_t i = 0; i < columns.size(); ++i) {
            const Variant v = plain(r.values[static_cast<size_t>(columns[i])]);
            const Variant& t = targets[i];
            if (t.isEmpty() || v.isEmpty()) {
                if (t.isEmpty() != v.isEmpty())
                    return false;
                continue;
            }
            if (textual[i]) {
                std::string a = v.toText(), b = t.toText();
                if (ci) {
                    a = toUpper(a);
                    b = toUpper(b);
                }
                if (partial ? a.compare(0, b.size(), b) != 0 : a != b)
                    return false;
            } else if (Variant::compare(v, t) != 0) {
                return false;
            }
        }
        return true;
    };
    for (size_t i = 0; i < d->view.size(); ++i) {
        if (matches(*d->view[i])) {
            d->bof = d->eof = false;
            d->moveTo(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

void ClientDataSet::addObserver(DataSetObserver* observer)
{
    if (observer && std::find(d->observers.begin(), d->observers.end(), observer)
                        == d->observers.end())
        d->observers.push_back(observer);
}

void ClientDataSet::removeObserver(DataSetObserver* observer)
{
    std::erase(d->observers, observer);
}

void Seta_Campo_Null(ClientDataSet& dataSet) { dataSet.setUnsetFieldsNull(); }

} // namespace hostfw
