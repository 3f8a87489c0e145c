// TDataSet: the states, the position flags, the current record and the ten
// operations with the automatic post, on the engine cursor.
#include "data/dataset.h"

#include "core/text.h"
#include "core/utf8.h"
#include "data/datasource.h"
#include "data/dberror.h"
#include "firstfailure.h"

#include <algorithm>

namespace nv {

namespace {

// Runs a dataset on an engine cursor: one current record in record_, a state, the bof_ and eof_
// flags, and the fields and data sources attached to it. Moves and changes run inside Operation,
// which reconnects if needed, gathers what Tell reports and sends the links a single event at the
// end. Moves and Insert first settle a pending edit through AutoPost, which posts a modified
// record and cancels an untouched one. After a write or a cancel the record is read again from the
// cursor, so that record_ and the cursor's position agree. CalculateFields refills the lookup and
// calculated values whenever a row is taken over.
bool IsEditing(TDataSetState state) {
    return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}

}  // namespace

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
    // A derived dataset closes itself while its hooks exist; what is left
    // here is only bookkeeping.
    state_ = TDataSetState::dsInactive;
    const std::vector<TDataSource*> sources = dataSources_;
    for (TDataSource* source : sources) {
        try {
            source->SetDataSet(nullptr);
        } catch (...) {}
    }
    DestroyOwnFields();
    while (!fields_.empty()) fields_.back()->SetDataSet(nullptr);
}

// --- Open and close --------------------------------------------------------

void TDataSet::Open() {
    if (Active()) return;
    Operation([this] {
        try {
            InternalOpen();
            ReadFirst();
        } catch (...) {
            // A failed opening goes back to the closed state before the exception passes on.
            // InternalClose therefore has to cope with an InternalOpen that stopped half-way.
            InternalClose();
            DestroyOwnFields();
            SetEmpty();
            bof_ = eof_ = true;
            state_ = TDataSetState::dsInactive;
            throw;
        }
        state_ = TDataSetState::dsBrowse;
        modified_ = false;
        // A control that cannot find its field complains here; the set stays open.
        Tell(TDataEvent::deActiveChanged);
    });
}

void TDataSet::ReadFirst() { ReadEnd(true); }

void TDataSet::ReadEnd(bool first) {
    const bool back = TakeBookmark();
    engine::Status st = first ? cursor_->setToBegin() : cursor_->setToEnd();
    engine::Row row;
    if (st.ok()) st = first ? cursor_->next(&row) : cursor_->prior(&row);
    if (st.ok())
        SetCurrent(std::move(row));
    else if (first ? st.isAtEnd() : st.isAtBeginning())
        SetEmpty();
    else
        Refused(st, back);
    // At the end reached, and at the other one too when there is no row.
    bof_ = first || !hasRecord_;
    eof_ = !first || !hasRecord_;
}

void TDataSet::Close() {
    if (!Active()) return;
    if (state_ == TDataSetState::dsEdit) (void)cursor_->releaseLock();  // the edit is dropped
    // Set before the links are told, so that they find the dataset closed and without a record.
    state_ = TDataSetState::dsInactive;
    modified_ = false;
    SetEmpty();
    original_.clear();
    beforeInsert_.reset();
    bof_ = eof_ = true;
    // Told at once, while the fields still stand: nothing gathered before
    // the close is worth telling after it.
    gathered_.reset();
    // A link that throws does not keep the cursor and the owned fields from being released; its
    // failure is rethrown last.
    FirstFailure failure;
    failure.Run([this] { DataEvent(TDataEvent::deActiveChanged); });
    InternalClose();
    DestroyOwnFields();
    failure.Rethrow();
}

void TDataSet::CloseQuietly() {
    try {
        Close();
    } catch (...) {}
}

void TDataSet::SetActive(bool active) {
    if (IsLoading()) {
        streamedActive_ = active;
        return;
    }
    if (active)
        Open();
    else
        Close();
}

void TDataSet::Loaded() {
    TComponent::Loaded();
    if (streamedActive_) {
        streamedActive_ = false;
        Open();
    }
}

// --- Flags and state ---------------------------------------------------------

bool TDataSet::IsEmpty() const { return !hasRecord_; }

// The base is read-only; CheckCanModify turns this answer into the error that Edit, Insert and
// Delete raise.
bool TDataSet::CanModify() const { return false; }

void TDataSet::CheckInactive() const {
    if (Active()) DatabaseError("Cannot perform this operation on an open dataset", this);
}

void TDataSet::CheckCanModify() {
    if (!CanModify()) DatabaseError("Cannot modify a read-only dataset", this);
}

// --- The automatic post and re-reading -------------------------------------

void TDataSet::AutoPost() {
    if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset", this);
    // With nothing pending the links still hear the browse check, just as they do before a post.
    if (IsEditing(state_))
        SettlePending();
    else
        DataEvent(TDataEvent::deCheckBrowseMode);
}

void TDataSet::SettlePending() {
    if (!IsEditing(state_)) return;
    DataEvent(TDataEvent::deCheckBrowseMode);
    DataEvent(TDataEvent::deUpdateData);
    // Tested after deUpdateData, because controls write their contents into the fields during that
    // event and so may set modified_ themselves.
    if (modified_)
        PostRecord();
    else
        Cancel();
}

void TDataSet::ReReadView() {
    const bool back = TakeBookmark();
    // Read into the storage of the record before the last, as a step does.
    engine::Row row = std::move(spare_);
    engine::Status st = cursor_->current(&row, false);
    if (st.isRecordNotFound()) {
        st = cursor_->next(&row);
        if (st.isAtEnd()) st = cursor_->prior(&row);
    }
    if (st.ok())
        SetCurrent(std::move(row));
    else if (st.isAtBeginning())
        SetEmpty();
    else
        Refused(st, back);
    bof_ = eof_ = !hasRecord_;
}

bool TDataSet::TakeBookmark() { return cursor_->bookmark(&back_).ok(); }

void TDataSet::Refused(const engine::Status& status, bool back) {
    // A move or read that failed half-way may have left the cursor before
    // the first or after the last row; Edit and Delete must find the record
    // on show there again.
    if (back) (void)cursor_->gotoBookmark(back_);
    CheckCursor(status);
}

void TDataSet::CheckCursor(const engine::Status& status) {
    // Told before Check throws, so the links still look again when the operation ends.
    if (status.category() == engine::Category::DataCorrupt) Tell(TDataEvent::deStateChanged);
    Check(status);
}

void TDataSet::SetCurrent(engine::Row row) {
    // The old row goes to spare_, whose storage Step hands to the engine for the next read, saving
    // an allocation for each move.
    std::swap(record_, row);
    spare_ = std::move(row);
    hasRecord_ = true;
    CalculateFields();
}

void TDataSet::SetEmpty() {
    record_.clear();
    hasRecord_ = false;
    calcValues_.clear();
}

void TDataSet::RecalculateQuietly() {
    // The re-read's error is the one reported; what the calculation says
    // on top of it is not.
    if (!hasRecord_) return;
    try {
        CalculateFields();
    } catch (...) {}
}

// Puts a row on show without calculating, so no handler can throw here; the calculated values stay
// empty until the re-read fills them.
void TDataSet::SetShown(const std::optional<engine::Row>& row) {
    if (!row) {
        SetEmpty();
        return;
    }
    record_ = *row;
    hasRecord_ = true;
    calcValues_.clear();
}

// --- Moves -------------------------------------------------------------------

void TDataSet::First() {
    Operation([this] {
        AutoPost();
        ReadFirst();
        Tell(TDataEvent::deDataSetChanged);
    });
}

void TDataSet::Last() {
    Operation([this] {
        AutoPost();
        ReadEnd(false);
        Tell(TDataEvent::deDataSetChanged);
    });
}

void TDataSet::Next() {
    Operation([this] { Step(true); });
}

void TDataSet::Prior() {
    Operation([this] { Step(false); });
}

void TDataSet::Step(bool forward) {
    AutoPost();
    if (forward ? eof_ : bof_) return;
    // Both flags go first, also when the engine then refuses the move; the
    // controls hear of the step when the operation ends, refused or not.
    bof_ = eof_ = false;
    Tell(TDataEvent::deDataSetScrolled);
    const bool back = TakeBookmark();
    engine::Row row = std::move(spare_);
    const engine::Status st = forward ? cursor_->next(&row) : cursor_->prior(&row);
    if (st.ok())
        SetCurrent(std::move(row));
    else
        StepNotMade(forward, st, back, &row);
}

void TDataSet::StepNotMade(bool forward, const engine::Status& st, bool back, engine::Row* row) {
    if (!(forward ? st.isAtEnd() : st.isAtBeginning())) {
        Refused(st, back);
        return;
    }
    // The cursor now stands beyond the last row of the direction: step
    // back onto it so that the current record and the position agree.
    const engine::Status step = forward ? cursor_->prior(row) : cursor_->next(row);
    if (step.ok()) {
        bof_ = !forward;
        eof_ = forward;
        SetCurrent(std::move(*row));
    } else if (forward ? step.isAtBeginning() : step.isAtEnd()) {
        bof_ = eof_ = true;
        SetEmpty();
    } else {
        Refused(step, back);
    }
}

// --- Changes -------------------------------------------------------------------

void TDataSet::Edit() {
    if (IsEditing(state_)) return;
    if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset", this);
    // There is no row to change, so editing an empty set starts a new record.
    if (IsEmpty()) {
        Insert();
        return;
    }
    CheckCanModify();
    Operation([this] {
        DataEvent(TDataEvent::deCheckBrowseMode);
        engine::Row row;
        // Reads the row afresh and locks it. Cancel and Close release the lock, as does a Delete
        // that fails.
        CheckCursor(cursor_->current(&row, true));
        // The untouched copy serves twice: modify receives it beside the new values, and Cancel
        // puts it back on show.
        original_ = row;
        record_ = std::move(row);
        hasRecord_ = true;
        modified_ = false;
        state_ = TDataSetState::dsEdit;
        CalculateFields();
        Tell(TDataEvent::deStateChanged);  // the record was read again too
    });
}

void TDataSet::Insert() {
    Operation([this] {
        AutoPost();
        CheckCanModify();
        // The new record stands before the current one: the cursor keeps the
        // position of that row, so a cancel comes back to it.
        beforeInsert_.reset();
        if (hasRecord_) beforeInsert_ = std::move(record_);
        record_ = cursor_->emptyRecord();
        original_.clear();
        hasRecord_ = true;
        calcValues_.clear();
        state_ = TDataSetState::dsInsert;
        try {
            InitNewRecord();
        } catch (...) {
            state_ = TDataSetState::dsBrowse;
            SetShown(beforeInsert_);
            beforeInsert_.reset();
            ReReadView();
            throw;
        }
        modified_ = false;
        Tell(TDataEvent::deStateChanged);
    });
}

void TDataSet::Post() {
    if (!IsEditing(state_)) DatabaseError("Dataset not in edit or insert mode", this);
    Operation([this] {
        DataEvent(TDataEvent::deCheckBrowseMode);
        DataEvent(TDataEvent::deUpdateData);
        // Called whether or not anything was modified, unlike the automatic post.
        PostRecord();
    });
}

void TDataSet::PostRecord() {
    for (TField* field : fields_) {
        if (field->FieldKind() == TFieldKind::fkData && field->Required() && !field->ReadOnly() &&
            field->IsNull()) {
            FocusControl(field);
            DatabaseErrorFmt("Field '%s' must have a value", field->FieldName());
        }
    }
    engine::Status st = state_ == TDataSetState::dsEdit ? cursor_->modify(original_, record_)
                                                        : cursor_->insert(record_);
    if (st.isRecordChanged()) st = ChangedOrDeleted(st);
    CheckCursor(st);
    // Saved: whatever fails from here on, the record is in the table.
    written_ = Written::Saved;
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    original_.clear();
    beforeInsert_.reset();
    ReReadAndTell(true);
}

engine::Status TDataSet::ChangedOrDeleted(const engine::Status& changed) {
    engine::Row row;
    if (!cursor_->current(&row, false).isRecordNotFound()) return changed;
    const std::string context =
        changed.entries().empty() ? std::string() : changed.entries().front().context;
    return engine::Status::Error(engine::code::RecordDeleted, context);
}

// The state (which tells of the rows too) is told also when the re-read
// fails; the record on show stays, its calculated fields recalculated.
void TDataSet::ReReadAndTell(bool afterWrite) {
    FirstFailure failure;
    try {
        // The record on show has already been settled by the caller, so a failed read only delays
        // the error until the links have been told.
        afterWrite ? ReReadAfterWrite() : ReReadView();
    } catch (...) {
        failure.Keep();
        RecalculateQuietly();
    }
    Tell(TDataEvent::deStateChanged);
    failure.Rethrow();
}

void TDataSet::ReReadAfterWrite() {
    try {
        ReReadView();
    } catch (const EDatabaseError&) {
        // The write is already done, so a failed read gets one more try; a second failure goes to
        // the caller.
        ReReadView();
    }
}

void TDataSet::Cancel() {
    if (!IsEditing(state_)) return;
    Operation([this] {
        const bool editing = state_ == TDataSetState::dsEdit;
        // The result is held back, so that a failed release does not keep the old record from
        // being shown again.
        const engine::Status released = editing ? cursor_->releaseLock() : engine::Status::OK();
        state_ = TDataSetState::dsBrowse;
        modified_ = false;
        // The values read when the edit began, or the record the new one stood
        // before, show again even if the re-read below fails.
        SetShown(editing ? std::optional<engine::Row>(original_) : beforeInsert_);
        original_.clear();
        beforeInsert_.reset();
        ReReadAndTell(false);
        // Reached only when the re-read succeeded, since its failure is thrown first.
        Check(released);
    });
}

void TDataSet::Delete() {
    if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset", this);
    if (state_ == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (IsEmpty()) DatabaseError("Cannot perform this operation on an empty dataset", this);
    CheckCanModify();
    Operation([this] {
        DataEvent(TDataEvent::deCheckBrowseMode);
        const bool wasEditing = state_ == TDataSetState::dsEdit;
        const engine::Status st = cursor_->remove();
        // A row that is gone already counts as deleted; a cursor without a
        // position has deleted nothing.
        const bool deleted = st.ok() || st.isRecordNotFound();
        if (deleted) written_ = Written::Deleted;
        if (!deleted && wasEditing) (void)cursor_->releaseLock();
        state_ = TDataSetState::dsBrowse;
        modified_ = false;
        // The changed values are dropped: the stored ones show until the re-read.
        if (wasEditing) SetShown(original_);
        original_.clear();
        FirstFailure reread;
        if (deleted || wasEditing) {
            try {
                deleted ? ReReadAfterWrite() : ReReadView();
            } catch (...) {
                reread.Keep();
                if (wasEditing) RecalculateQuietly();
            }
        }
        if (wasEditing)
            Tell(TDataEvent::deStateChanged);
        else if (deleted)
            Tell(TDataEvent::deDataSetChanged);
        CheckCursor(deleted ? engine::Status::OK() : st);
        reread.Rethrow();
    });
}

void TDataSet::Refresh() {
    Operation([this] {
        AutoPost();
        // The cursor drops what it holds before the current record is fetched; a pending edit was
        // settled above.
        CheckCursor(cursor_->reread());
        ReReadView();
        Tell(TDataEvent::deDataSetChanged);
    });
}

// --- Fields --------------------------------------------------------------------

TField* TDataSet::FindField(std::string_view fieldName) const {
    for (TField* field : fields_)
        if (SameText(field->FieldName(), fieldName)) return field;
    return nullptr;
}

// For callers that need the field: an unknown name is an error here, where FindField gives null.
TField* TDataSet::FieldByName(std::string_view fieldName) const {
    TField* field = FindField(fieldName);
    if (!field) DatabaseErrorFmt("Field '%s' not found", std::string(fieldName), this);
    return field;
}

void TDataSet::AddField(TField* field) {
    if (std::find(fields_.begin(), fields_.end(), field) == fields_.end()) fields_.push_back(field);
}

void TDataSet::RemoveField(TField* field) {
    fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
    // The map is keyed by the field's address, so an entry must not outlive its field.
    calcValues_.erase(field);
}

void TDataSet::AdoptField(std::unique_ptr<TField> field) {
    TField* raw = field.get();
    // Owned before it joins the dataset, so the field is still freed if SetDataSet throws.
    ownFields_.push_back(std::move(field));
    raw->SetDataSet(this);
}

void TDataSet::DestroyOwnFields() {
    while (!ownFields_.empty()) ownFields_.pop_back();  // each leaves fields_
}

engine::Value TDataSet::GetFieldValue(const TField* field) const {
    const engine::Value* v = FieldValueIn(field);
    return v ? *v : engine::Value();
}

const engine::Value* TDataSet::FieldValueIn(const TField* field) const {
    if (field->FieldKind() != TFieldKind::fkData) {
        const auto it = calcValues_.find(field);
        return it == calcValues_.end() ? nullptr : &it->second;
    }
    const int no = field->FieldNo();
    if (!hasRecord_ || no < 0 || static_cast<std::size_t>(no) >= record_.size()) return nullptr;
    return &record_[static_cast<std::size_t>(no)];
}

void TDataSet::SetFieldValue(TField* field, engine::Value value) {
    if (state_ == TDataSetState::dsCalcFields) {
        if (field->FieldKind() == TFieldKind::fkData)
            DatabaseErrorFmt("Field '%s' cannot be modified", field->FieldName());
        calcValues_[field] = std::move(value);
        return;
    }
    EditedValue(field) = std::move(value);
    ValueChanged(field);
}

void TDataSet::SetFieldText(TField* field, std::string_view text) {
    if (state_ == TDataSetState::dsCalcFields) {
        SetFieldValue(field, std::string(text));
        return;
    }
    engine::Value& value = EditedValue(field);
    if (auto* held = std::get_if<std::string>(&value))
        held->assign(text);
    else
        value.emplace<std::string>(text);
    ValueChanged(field);
}

engine::Value& TDataSet::EditedValue(TField* field) {
    if (!IsEditing(state_)) DatabaseError("Dataset not in edit or insert mode", this);
    if (field->ReadOnly() || field->FieldKind() != TFieldKind::fkData)
        DatabaseErrorFmt("Field '%s' cannot be modified", field->FieldName());
    const int no = field->FieldNo();
    if (no < 0 || static_cast<std::size_t>(no) >= record_.size())
        DatabaseErrorFmt("Field '%s' not found", field->FieldName(), this);
    return record_[static_cast<std::size_t>(no)];
}

void TDataSet::ValueChanged(TField* field) {
    modified_ = true;
    if (autoCalcFields_) CalculateFields();
    Tell(TDataEvent::deRecordChanged, field);
}

bool TDataSet::HasCalcFields() const {
    return std::any_of(fields_.begin(), fields_.end(),
                       [](const TField* f) { return f->FieldKind() != TFieldKind::fkData; });
}

bool TDataSet::SameValue(const engine::Value& a, const engine::Value& b) {
    // Null equals nothing, not even another null.
    if (engine::IsNull(a) || engine::IsNull(b)) return false;
    auto number = [](const engine::Value& v, double* out) {
        if (const auto* i = std::get_if<std::int64_t>(&v)) {
            *out = static_cast<double>(*i);
            return true;
        }
        if (const auto* d = std::get_if<double>(&v)) {
            *out = *d;
            return true;
        }
        return false;
    };
    double x = 0;
    double y = 0;
    // Integers and floats compare by value, so 3 matches 3.0. Other kinds must agree in type as
    // well: the text "3" does not match the number 3.
    if (number(a, &x) && number(b, &y)) return x == y;
    return a == b;
}

// Splits at semicolons, trims each name and skips empty ones: " ID ; ;NAME" gives ID and NAME.
std::vector<std::string> TDataSet::FieldNameList(const std::string& names) {
    std::vector<std::string> list;
    std::string name;
    auto flush = [&] {
        name = Trim(name);
        if (!name.empty()) list.push_back(name);
        name.clear();
    };
    for (char ch : names) {
        if (ch == ';')
            flush();
        else
            name += ch;
    }
    // The last name has no semicolon after it.
    flush();
    return list;
}

bool TDataSet::LookupRow(const std::vector<TField*>&, const engine::Row&, TField*, engine::Value*) {
    return false;  // a dataset without a second way in finds nothing
}

void TDataSet::CalculateFields() {
    if (!HasCalcFields()) return;
    calcValues_.clear();
    for (TField* field : fields_) {
        // Lookup values are filled in before the handler runs, so that it can use them.
        if (field->FieldKind() != TFieldKind::fkLookup) continue;
        TDataSet* lookup = field->LookupDataSet();
        // A lookup skipped here or below has no entry in calcValues_ and so reads as null.
        if (!lookup || !lookup->Active()) continue;
        engine::Row values;
        for (const std::string& name : FieldNameList(field->KeyFields())) {
            const TField* key = FindField(name);
            // An unknown key name still adds a null, which keeps the values in step with the
            // lookup's keys.
            values.push_back(key ? key->Value() : engine::Value());
        }
        std::vector<TField*> keys;
        for (const std::string& name : FieldNameList(field->LookupKeyFields()))
            keys.push_back(lookup->FindField(name));
        TField* result = lookup->FindField(field->LookupResultField());
        if (keys.empty() || keys.size() != values.size() || !result) continue;
        engine::Value value;
        if (!lookup->LookupRow(keys, values, result, &value)) continue;
        // Size counts characters, not bytes: with a size of 3, "Zürich" becomes "Zür".
        if (auto* text = std::get_if<std::string>(&value); text && field->Size() > 0)
            *text = utf8::Left(*text, static_cast<std::size_t>(field->Size()));
        calcValues_[field] = std::move(value);
    }
    if (!onCalcFields_) return;
    const TDataSetState saved = state_;
    // This state is what lets SetFieldValue accept calculated fields. The former one returns even
    // when the handler throws.
    state_ = TDataSetState::dsCalcFields;
    try {
        onCalcFields_(this);
    } catch (...) {
        state_ = saved;
        throw;
    }
    state_ = saved;
}

// --- Data sources ------------------------------------------------------------

void TDataSet::AttachDataSource(TDataSource* source) {
    if (std::find(dataSources_.begin(), dataSources_.end(), source) == dataSources_.end())
        dataSources_.push_back(source);
}

void TDataSet::DetachDataSource(TDataSource* source) {
    dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source),
                       dataSources_.end());
}

void TDataSet::DataEvent(TDataEvent event, TField* field) {
    if (dataSources_.empty()) return;  // a set read by a program without controls
    TellEach(dataSources_, [&](TDataSource* source) { source->DataEvent(event, field); });
}

namespace {

// How much a change tells the links: a wider one covers the narrower (a
// new state comes with the rows read again; rows read again cover a move,
// a move covers a changed field).
int Width(TDataEvent event) {
    switch (event) {
    case TDataEvent::deActiveChanged: return 5;
    case TDataEvent::deStateChanged: return 4;
    case TDataEvent::deDataSetChanged: return 3;
    case TDataEvent::deDataSetScrolled: return 2;
    case TDataEvent::deRecordChanged: return 1;
    // The remaining events have width 0 and give way to any of those above.
    default: return 0;
    }
}

}  // namespace

void TDataSet::Operation(const std::function<void()>& body) {
    if (passDepth_ == 0) {
        Reconnect();
        written_ = Written::Nothing;
    }
    ++passDepth_;
    FirstFailure failure;
    failure.Run(body);
    if (--passDepth_ > 0) {
        failure.Rethrow();
        return;
    }
    failure.Run([this] { TellGathered(); });
    // A failure after a change the engine confirmed is not a failed change.
    const Written written = written_;
    written_ = Written::Nothing;
    if (written == Written::Nothing) failure.Rethrow();
    if (!failure.Failed()) return;
    try {
        failure.Rethrow();
    } catch (...) {
        RaiseAfterWrite(written == Written::Saved ? "The record was saved"
                                                  : "The record was deleted");
    }
}

void TDataSet::Tell(TDataEvent event, TField* field) {
    if (passDepth_ == 0) {
        DataEvent(event, field);
        return;
    }
    if (!gathered_ || Width(event) > Width(*gathered_)) {
        gathered_ = event;
        gatheredField_ = field;
    } else if (event == TDataEvent::deRecordChanged && *gathered_ == event &&
               field != gatheredField_) {
        gatheredField_ = nullptr;  // two fields: the whole record
    }
}

void TDataSet::TellGathered() {
    if (!gathered_) return;
    const TDataEvent event = *gathered_;
    TField* field = gatheredField_;
    // Cleared before sending, so that an operation started by a link gathers its own events from
    // the start.
    gathered_.reset();
    gatheredField_ = nullptr;
    DataEvent(event, field);
}

bool TDataSet::FocusControl(TField* field) {
    // A copy, so that the walk holds even if taking the focus attaches or detaches a source. The
    // first source that accepts ends it.
    const std::vector<TDataSource*> sources = dataSources_;
    for (TDataSource* source : sources)
        if (source->FocusControl(field)) return true;
    return false;
}

// --- Stored settings -----------------------------------------------------------

namespace {

const PropertySetter<TDataSet> kDataSetProperties[] = {
    {"Active", [](TDataSet& d, const StoredValue& v) { d.SetActive(v.Boolean()); }},
    {"AutoCalcFields", [](TDataSet& d, const StoredValue& v) { d.SetAutoCalcFields(v.Boolean()); }},
};

}  // namespace

bool TDataSet::SetProperty(std::string_view name, const PropertyValue& value) {
    return SetFromTable(kDataSetProperties, *this, name, value) ||
           TComponent::SetProperty(name, value);
}

bool TDataSet::IsEventProperty(std::string_view name) const { return name == "OnCalcFields"; }

void TDataSet::SetEvent(std::string_view name, TNotifyEvent handler) {
    if (name == "OnCalcFields") SetOnCalcFields(std::move(handler));
}

}  // namespace nv
