/*
 * Keeps a table in memory together with the changes made to it since it was loaded. Records are
 * owned by d->all, or by d->deleted once removed; d->view holds plain pointers to the visible
 * ones, and d->pos is the cursor within it. Edits and inserts go to a separate buffer that post()
 * writes into a record and cancel() drops. The first change to a loaded record saves its original
 * values and a log number, which cancelUpdates() and mergeChangeLog() later clear. Methods that
 * add or remove records bring the view up to date before they notify observers.
 */
#include "platform/data/client_data_set.h"

#include "platform/core/text.h"
#include "platform/data/client_data_set_impl.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace hostfw {

using namespace Internal;

ClientDataSet::ClientDataSet(std::string name)
    : d(std::make_unique<Impl>(*this, std::move(name)))
{
}

ClientDataSet::~ClientDataSet()
{
    // An observer may remove itself while being told, which would upset a loop over the live list.
    // d still exists at this point, so removeObserver() works.
    const auto copy = d->observers;
    for (auto* o : copy)
        o->dataSetDestroyed(*this);
}

const std::string& ClientDataSet::name() const { return d->dataSetName; }
bool ClientDataSet::active() const { return d->state != State::Inactive; }
ClientDataSet::State ClientDataSet::state() const { return d->state; }
const std::string& ClientDataSet::filter() const { return d->filterText; }
bool ClientDataSet::filtered() const { return d->filtered; }
const std::vector<ClientDataSet::IndexDef>& ClientDataSet::indexDefs() const
{
    return d->indexDefs;
}
const std::string& ClientDataSet::indexName() const { return d->indexName; }

// Fields can be added only while the set is closed. Each lives in its own heap object, so the
// returned reference stays valid as more are added.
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

Field& ClientDataSet::fieldByName(const std::string& name)
{
    if (Field* f = findField(name))
        return *f;
    d->fail("campo '" + name + "' não encontrado");
}

const Field& ClientDataSet::fieldByName(const std::string& name) const
{
    if (const Field* f = findField(name))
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

// Pending changes go too, so changeCount() is 0 afterwards and the removed rows are not logged as
// deletions. On a closed set this opens it empty.
void ClientDataSet::emptyDataSet()
{
    if (!active()) {
        createDataSet();
        return;
    }
    const bool wasEditing = d->editingState();
    // Editing ends first because d->editing may point to a record that clear() is about to free.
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
    d->state = State::Inactive;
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
    // Rows come from d->all, so those hidden by the filter are included; deleted records and an
    // unposted buffer are not. Pointers are sorted instead of the records, which leaves d->all in
    // its own order, and ties keep that order.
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

// Values come from the visible records in view order, without the edit buffer. A field with no
// column gives an empty list.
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

std::vector<Variant> ClientDataSet::pendingColumnValues(const std::string& fieldName) const
{
    const Field& f = fieldByName(fieldName);
    std::vector<Variant> out;
    if (f.m_column < 0)
        return out;
    for (const Record* r : d->view)
        if (r->inserted || r->original)
            out.push_back(plain(r->values[static_cast<size_t>(f.m_column)]));
    return out;
}

// A record counts once however often it was posted: one inserted, one edited three times and one
// deleted make 3.
int ClientDataSet::changeCount() const
{
    int n = static_cast<int>(d->deleted.size());
    for (auto& r : d->all)
        if (r->inserted || r->original)
            ++n;
    return n;
}

Delta ClientDataSet::delta() const { return d->makeDelta(); }

// Takes the current values as the new baseline and frees the deleted records. Visible rows keep
// their values, and observers are not notified.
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
            // An inserted record is freed when d->all is replaced, so the cursor must not be asked
            // to return to it.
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
    // Restored records were added at the end; sorting by order puts them back, so 1, 3 and a
    // restored 2 become 1, 2, 3.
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

// eof turns true on the call that finds no further record, not on reaching the last one. With
// three records, two calls after first() reach the third and one more sets eof, so a loop until
// eof visits each record.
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
    if (!active() || d->state == State::Insert || d->pos < 0)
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
    // Changes go to this copy; the record keeps its posted values until post(), which is why
    // cancel() has nothing to restore.
    d->buffer = cur->values;
    d->state = State::Edit;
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
    if (d->state == State::Insert) {
        // The uniqueness check comes before the buffer is moved out, so a failure leaves the
        // insert open with its values.
        d->checkUniqueRow(d->buffer, nullptr);
        auto r = std::make_unique<Record>();
        r->values = std::move(d->buffer);
        r->order = d->insertOrder;
        r->inserted = true;
        r->logSeq = d->nextSeq++;
        // The plain pointer is taken while r still owns the record, for use after the move.
        // allIndexOf() is asked about a record not yet in d->all, so its order must be set by
        // then.
        rec = r.get();
        d->all.insert(d->all.begin() + static_cast<std::ptrdiff_t>(d->allIndexOf(rec)),
                      std::move(r));
    } else {
        rec = d->editing;
        if (d->buffer != rec->values) {
            d->checkUniqueRow(d->buffer, rec);
            // The first change keeps the loaded values and later ones do not replace them. A value
            // loaded as 10 and posted as 12, then 15, keeps 10 as its original and the log number
            // of the first post. An inserted record has no loaded values to keep.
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
    // The new values may no longer suit the record's place in the index or pass the filter, so
    // this runs before observers are told.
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
    if (d->state == State::Insert) {
        cancel();
        return;
    }
    Record* cur = d->current();
    if (!cur)
        d->fail("não há registro para excluir");
    if (beforeDelete)
        beforeDelete(*this);
    // Read again because beforeDelete may have moved the cursor or removed the record.
    cur = d->current();
    if (!cur)
        return;
    const bool wasEditing = d->editingState();
    d->leaveEditing();
    d->view.erase(d->view.begin() + d->pos);
    const size_t at = d->allIndexOf(cur);
    std::unique_ptr<Record> owned = std::move(d->all[at]);
    d->all.erase(d->all.begin() + static_cast<std::ptrdiff_t>(at));
    // A record inserted since the load is freed without a trace. Others stay in d->deleted, where
    // cancelUpdates() can restore them, and one edited earlier keeps its first log number.
    if (!owned->inserted) {
        if (owned->logSeq == 0)
            owned->logSeq = d->nextSeq++;
        d->deleted.push_back(std::move(owned));
    }
    // After the erase d->pos already points at the following record: deleting position 1 of three
    // leaves the old third at 1. If the last record was deleted, it lies one past the end.
    d->placeCursor(nullptr, d->pos);
    if (wasEditing)
        d->notifyState();
    d->notifyData();
    if (afterDelete)
        afterDelete(*this);
}

// While browsing, this writes into the record itself without keeping an original or notifying, so
// changeCount() stays the same.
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
    // Parsing and binding work on a local expression, so if either throws the old filter stays.
    // With no fields known yet, binding is left out, and setFiltered() does it when turned on with
    // the set open.
    FilterExpression expr = FilterExpression::parse(text);
    const std::vector<FieldDef> defs = d->currentDefs();
    if (!defs.empty())
        expr.bind(Impl::lookupIn(defs));
    d->filterText = text;
    d->filter = std::move(expr);
    if (active() && d->filtered) {
        d->rebuildKeeping(d->current());
        d->notifyData();
    }
}

void ClientDataSet::setFiltered(bool on)
{
    if (on == d->filtered)
        return;
    if (on && active() && !d->filter.bound())
        d->filter.bind(Impl::lookupIn(d->currentDefs()));
    d->filtered = on;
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
    d->indexDefs.push_back({name, fields, options});
    if ((options & ixUnique) != 0 && active()) {
        // If existing records break the new unique index, its definition is taken out again.
        // d->all is checked, so rows hidden by the filter count too.
        try {
            d->checkUnique(d->currentDefs(), d->all);
        } catch (...) {
            d->indexDefs.pop_back();
            throw;
        }
    }
}

bool ClientDataSet::hasIndex(const std::string& name) const
{
    return d->findIndex(name) != nullptr;
}

void ClientDataSet::setIndexName(const std::string& name)
{
    if (!name.empty() && !d->findIndex(name))
        d->fail("índice desconhecido '" + name + "'");
    if (!active()) {
        d->indexName = name;
        return;
    }
    // The plan is made before anything is assigned, so a failure keeps the index in use.
    IndexPlan plan = d->planFor(name, d->currentDefs());
    d->indexName = name;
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
    // Targets are converted before checkBrowseMode(), so an unknown field or unusable value fails
    // with a pending edit untouched.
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
            // An empty target matches empty values alone, Null and Unassigned alike.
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
                // With loPartialKey the value must start with the target: for "SIL", "SILVA"
                // matches and "SI" does not. Fields that are not text are compared whole in either
                // case.
                if (partial ? a.compare(0, b.size(), b) != 0 : a != b)
                    return false;
            } else if (Variant::compare(v, t) != 0) {
                return false;
            }
        }
        return true;
    };
    // The view is searched from the top, whatever the cursor's place, so records hidden by the
    // filter are not found. Without a match this loop leaves the cursor where it is.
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
    // Null and repeated observers are ignored, so one removal is enough.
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
