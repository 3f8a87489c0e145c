// TTable: opening a table through the session's connection (read-only
// retry, table passwords), building or binding its field objects, and the
// row access the dataset's operations run on.
#include "data/table.h"

#include "core/text.h"
#include "data/currencyfield.h"
#include "data/database.h"
#include "data/datalink.h"
#include "data/datasource.h"
#include "data/datetimefield.h"
#include "data/dberror.h"
#include "data/floatfield.h"
#include "data/integerfield.h"
#include "data/prompts.h"
#include "data/session.h"
#include "data/stringfield.h"


namespace nv {

namespace {

// Opens a table as a dataset: it takes a shared connection from the session, opens a cursor,
// matches the cursor's columns with field objects and, when a master is linked, limits the cursor
// to the master's current key. InternalOpen runs these steps in that order, and InternalClose
// gives up the cursors before the connection. TableMasterLink passes the master's events on to
// ApplyMasterRange, MasterActiveChanged and SettleForMaster. ranged_ and range_ record the range
// that cursor_ holds, so they have to change along with it.
TFieldType ToFieldType(engine::FieldType type) {
    using F = engine::FieldType;
    switch (type) {
    case F::String: return TFieldType::ftString;
    case F::FixedChar: return TFieldType::ftFixedChar;
    case F::Guid: return TFieldType::ftGuid;
    case F::SmallInt: return TFieldType::ftSmallint;
    case F::Integer: return TFieldType::ftInteger;
    case F::Word: return TFieldType::ftWord;
    case F::AutoInc: return TFieldType::ftAutoInc;
    case F::LargeInt: return TFieldType::ftLargeint;
    case F::Float: return TFieldType::ftFloat;
    case F::Currency: return TFieldType::ftCurrency;
    case F::Boolean: return TFieldType::ftBoolean;
    case F::Date: return TFieldType::ftDate;
    case F::Time: return TFieldType::ftTime;
    case F::DateTime: return TFieldType::ftDateTime;
    case F::Blob: return TFieldType::ftBlob;
    case F::Memo: return TFieldType::ftMemo;
    case F::Unknown: break;
    }
    return TFieldType::ftUnknown;
}

// Field types that can stand for one another when a stored field object
// meets its column.
int TypeClass(TFieldType type) {
    using T = TFieldType;
    switch (type) {
    case T::ftFloat:
    case T::ftCurrency: return 1;
    case T::ftInteger:
    case T::ftSmallint:
    case T::ftWord:
    case T::ftAutoInc: return 2;
    case T::ftString:
    case T::ftFixedChar:
    case T::ftGuid: return 3;
    case T::ftDateTime:
    case T::ftDate:
    case T::ftTime: return 4;
    default: return 100 + static_cast<int>(type);
    }
}


}  // namespace

// The detail table's link to its master's data source.
class TableMasterLink : public TDataLink {
public:
    explicit TableMasterLink(TTable* table) : table_(table) {}

protected:
    void ActiveChanged() override { table_->MasterActiveChanged(Active()); }
    void DataSetChanged() override { table_->ApplyMasterRange(); }
    void DataSetScrolled() override { table_->ApplyMasterRange(); }
    // A null field is taken as a change of the whole record. Otherwise the range is applied again
    // only when the field is one of the master fields, so edits elsewhere in the master leave the
    // detail alone.
    void RecordChanged(TField* field) override {
        if (!field) {
            table_->ApplyMasterRange();
            return;
        }
        for (const std::string& name : TDataSet::FieldNameList(table_->masterFields_))
            if (SameText(name, field->FieldName())) {
                table_->ApplyMasterRange();
                return;
            }
    }
    void CheckBrowseMode() override { table_->SettleForMaster(); }

private:
    // Not owned: the table owns this link through masterLink_.
    TTable* table_;
};

TTable::TTable(TComponent* owner)
    : TDataSet(owner), masterLink_(std::make_unique<TableMasterLink>(this)) {}

TTable::~TTable() {
    // Closed here because in the base destructor virtual calls no longer reach TTable's overrides.
    // The link is detached afterwards, while the table can still take its events.
    CloseQuietly();
    masterLink_->SetDataSource(nullptr);
}

bool TTable::CanModify() const {
    // A cursor that turned read-only (its file found damaged) refuses every
    // change from then on; an edit under way can still be cancelled.
    const bool editing = State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert;
    // InternalClose leaves cursor_ empty, so Active() must be tested before the cursor is asked.
    return Active() && canModify_ && (editing || !cursor_->readOnly());
}

// --- Settings ------------------------------------------------------------------

void TTable::SetDatabaseName(std::string name) {
    CheckInactive();
    databaseName_ = std::move(name);
}

void TTable::SetTableName(std::string name) {
    // The name has to hold while the table is open, because LookupRow opens its own cursor from it
    // later.
    CheckInactive();
    tableName_ = std::move(name);
}

void TTable::SetReadOnly(bool v) {
    CheckInactive();
    readOnly_ = v;
}

void TTable::SetReadThrough(bool v) {
    CheckInactive();
    readThrough_ = v;
}

void TTable::SetIndexName(std::string name) {
    CheckInactive();
    indexName_ = std::move(name);
    // The two ways to pick an index exclude each other, and the last one given a text wins.
    // Setting an empty name leaves the other as it is.
    if (!indexName_.empty()) indexFieldNames_.clear();
}

void TTable::SetIndexFieldNames(std::string names) {
    CheckInactive();
    indexFieldNames_ = std::move(names);
    if (!indexFieldNames_.empty()) indexName_.clear();
}

TDataSource* TTable::MasterSource() const { return masterLink_->DataSource(); }

void TTable::SetMasterSource(TDataSource* source) {
    // A table that is its own master would set a range on itself whenever it moved.
    if (source && source->DataSet() == this)
        DatabaseError("Circular datalinks are not allowed", this);
    masterLink_->SetDataSource(source);
}

// --- Master-detail ---------------------------------------------------------------

bool TTable::MasterKey(engine::Row* key) {
    TDataSet* master = masterLink_->DataSet();
    const std::vector<std::string> names = FieldNameList(masterFields_);
    if (!masterLink_->Active() || !master || names.empty() || !cursor_) return false;
    if (cursor_->indexFields().size() < names.size())
        DatabaseError("Field index out of range", this);
    key->clear();
    for (const std::string& name : names) key->push_back(master->FieldByName(name)->Value());
    return true;
}

void TTable::ApplyMasterRange() {
    if (!Active()) return;
    engine::Row key;
    if (!MasterKey(&key)) return;
    Operation([&] {
        SettlePending();
        // The same key keeps the detail on its row: a master event that leaves the key at 7 stops
        // here, one that moves it to 8 sets a new range.
        if (ranged_ && key == range_) return;
        Check(cursor_->setRange(key));
        // Recorded after Check has passed the status, so a refused range is not taken for the
        // current one.
        range_ = key;
        ranged_ = true;
        ReadFirst();
        Tell(TDataEvent::deDataSetChanged);
    });
}

void TTable::MasterActiveChanged(bool active) {
    if (!Active()) return;
    if (active) {
        ApplyMasterRange();
        return;
    }
    Operation([this] {
        SettlePending();
        if (!ranged_) return;
        // Forgotten along with the cursor's range. Otherwise a master coming back with the same
        // key would match range_ in ApplyMasterRange, and the range would not be set again.
        ranged_ = false;
        range_.clear();
        Check(cursor_->cancelRange());
        ReadFirst();
        Tell(TDataEvent::deDataSetChanged);
    });
}

void TTable::SettleForMaster() {
    if (Active()) Operation([this] { SettlePending(); });
}

void TTable::InitNewRecord() {
    TDataSet* master = masterLink_->DataSet();
    const std::vector<std::string> names = FieldNameList(masterFields_);
    if (!masterLink_->Active() || !master || names.empty() || !cursor_) return;
    const std::vector<std::string> index = cursor_->indexFields();
    if (index.size() < names.size()) DatabaseError("Field index out of range", this);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (TField* own = FindField(index[i]))
            own->SetValue(master->FieldByName(names[i])->Value());
}

bool TTable::LookupRow(const std::vector<TField*>& keys, const engine::Row& values, TField* result,
                       engine::Value* out) {
    if (!Active() || !database_ || !database_->Connection()) return false;
    for (const TField* key : keys)
        if (!key || key->FieldNo() < 0) return false;
    if (!result || result->FieldNo() < 0) return false;
    // A cursor of its own, so the table's current row stays where it is.
    if (!lookupCursor_) {
        Check(database_->Connection()->openTable(tableName_, engine::OpenMode::ReadOnly, {},
                                                 &lookupCursor_));
    } else {
        Check(lookupCursor_->reread());
    }
    Check(lookupCursor_->setToBegin());
    engine::Row row;
    for (;;) {
        const engine::Status st = lookupCursor_->next(&row);
        if (st.isNotFound()) return false;
        Check(st);
        bool match = true;
        for (std::size_t i = 0; i < keys.size() && match; ++i) {
            const auto no = static_cast<std::size_t>(keys[i]->FieldNo());
            match = no < row.size() && SameValue(row[no], values[i]);
        }
        if (!match) continue;
        const auto no = static_cast<std::size_t>(result->FieldNo());
        *out = no < row.size() ? row[no] : engine::Value();
        return true;
    }
}

namespace {

// Settings a description may store that leave the engine no choice: every
// table opens shared, in the one session, on the index IndexName names or
// else its default one, and a changed row is found again by all the
// values it had (upWhereAll). They are read, and checked, only.

const PropertySetter<TTable> kTableProperties[] = {
    {"DatabaseName", [](TTable& t, const StoredValue& v) { t.SetDatabaseName(v.String()); }},
    {"TableName", [](TTable& t, const StoredValue& v) { t.SetTableName(v.String()); }},
    {"ReadOnly", [](TTable& t, const StoredValue& v) { t.SetReadOnly(v.Boolean()); }},
    {"IndexName", [](TTable& t, const StoredValue& v) { t.SetIndexName(v.String()); }},
    {"IndexFieldNames", [](TTable& t, const StoredValue& v) { t.SetIndexFieldNames(v.String()); }},
    {"MasterFields", [](TTable& t, const StoredValue& v) { t.SetMasterFields(v.String()); }},
    {"Exclusive", [](TTable&, const StoredValue& v) { (void)v.Boolean(); }},
    {"DefaultIndex", [](TTable&, const StoredValue& v) { (void)v.Boolean(); }},
    {"SessionName", [](TTable&, const StoredValue& v) { (void)v.String(); }},
    {"TableType",
     [](TTable&, const StoredValue& v) {
         (void)v.Choice({"ttDefault", "ttStandard", "ttASCII"});
     }},
    {"UpdateMode",
     [](TTable&, const StoredValue& v) {
         (void)v.Choice({"upWhereAll", "upWhereChanged", "upWhereKeyOnly"});
     }},
};

}  // namespace

// The table's own names are tried first; what kTableProperties does not hold goes on to TDataSet.
bool TTable::SetProperty(std::string_view name, const PropertyValue& value) {
    return SetFromTable(kTableProperties, *this, name, value) || TDataSet::SetProperty(name, value);
}

// MasterSource points to another component instead of holding a plain value, so it is not in
// kTableProperties and arrives through SetReference.
bool TTable::IsReferenceProperty(std::string_view name) const {
    return name == "MasterSource" || TDataSet::IsReferenceProperty(name);
}

void TTable::SetReference(std::string_view name, TComponent* target) {
    if (name != "MasterSource") {
        TDataSet::SetReference(name, target);
        return;
    }
    SetMasterSource(ReferenceAs<TDataSource>(*this, name, target, "a data source"));
}

// --- Opening and closing ---------------------------------------------------------

void TTable::InternalOpen() {
    if (tableName_.empty()) DatabaseError("Missing TableName property", this);
    database_ = Session().OpenDatabase(databaseName_);
    database_->AddDataSet(this);
    engine::Database& connection = *database_->Connection();

    engine::TableOptions options;
    options.indexName = ChooseIndex(connection);
    options.readThrough = readThrough_;
    OpenCursor(connection, options);

    canModify_ = !cursor_->readOnly() && !cursor_->temporary() && !readOnly_;
    if (fields_.empty())
        BuildFields();
    else
        BindStoredFields();

    ranged_ = false;
    range_.clear();
    engine::Row key;
    if (MasterKey(&key)) {
        Check(cursor_->setRange(key));
        range_ = std::move(key);
        ranged_ = true;
    }
}

void TTable::OpenCursor(engine::Database& connection, const engine::TableOptions& options) {
    engine::OpenMode mode = readOnly_ ? engine::OpenMode::ReadOnly : engine::OpenMode::ReadWrite;
    for (;;) {
        cursor_.reset();
        const engine::Status st = connection.openTable(tableName_, mode, options, &cursor_);
        if (st.ok() && cursor_) return;
        if (st.ok()) Check(engine::Status::Error(engine::code::Internal, "no cursor returned"));
        if (st.isTableReadOnly() && mode == engine::OpenMode::ReadWrite) {
            mode = engine::OpenMode::ReadOnly;
            continue;
        }
        if (st.isInsufficientRights()) {
            PasswordPrompter* prompter = Session().GetPasswordPrompter();
            if (prompter && prompter->AskPassword(Session())) continue;
        }
        Check(st);
    }
}

// Turns the index settings into an index name; an empty result leaves the choice to the engine. An
// index on exactly the wanted fields beats one that only starts with them, wherever they stand in
// the list: for City, an index on City is taken even after one on City and Name.
std::string TTable::ChooseIndex(engine::Database& connection) {
    if (!indexName_.empty()) return indexName_;
    if (indexFieldNames_.empty()) return {};
    const std::vector<std::string> wanted = FieldNameList(indexFieldNames_);
    std::vector<engine::IndexDesc> indexes;
    Check(connection.indexes(tableName_, &indexes));
    const engine::IndexDesc* prefix = nullptr;
    for (const engine::IndexDesc& index : indexes) {
        if (index.descending || index.expression || index.fields.size() < wanted.size()) continue;
        bool matches = true;
        for (std::size_t i = 0; i < wanted.size() && matches; ++i)
            matches = SameText(index.fields[i], wanted[i]);
        if (!matches) continue;
        if (index.fields.size() == wanted.size()) return index.name;
        if (!prefix) prefix = &index;
    }
    if (prefix) return prefix->name;
    DatabaseErrorFmt("No index for fields '%s'", indexFieldNames_, this);
}

void TTable::BuildFields() {
    const std::vector<engine::ColumnDesc>& columns = cursor_->columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const engine::ColumnDesc& column = columns[i];
        const TFieldType type = ToFieldType(column.type);
        std::unique_ptr<TField> field;
        switch (type) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftAutoInc:
        case TFieldType::ftLargeint:
        case TFieldType::ftBoolean: {
            auto f = std::make_unique<TIntegerField>(nullptr);
            f->SetDataType(type);
            field = std::move(f);
            break;
        }
        case TFieldType::ftFloat: field = std::make_unique<TFloatField>(nullptr); break;
        case TFieldType::ftCurrency: field = std::make_unique<TCurrencyField>(nullptr); break;
        case TFieldType::ftDate:
        case TFieldType::ftTime:
        case TFieldType::ftDateTime: {
            auto f = std::make_unique<TDateTimeField>(nullptr);
            f->SetDataType(type);
            field = std::move(f);
            break;
        }
        default: {
            // Text, and what has no class of its own, is handled as text.
            auto f = std::make_unique<TStringField>(nullptr);
            f->SetDataType(type == TFieldType::ftUnknown ? TFieldType::ftString : type);
            f->SetSize(column.width > 0 ? column.width : 0);
            field = std::move(f);
            break;
        }
        }
        field->SetFieldName(column.name);
        field->SetFieldNo(static_cast<int>(i));
        field->SetRequired(column.required && !column.hasDefault);
        AdoptField(std::move(field));
    }
}

void TTable::BindStoredFields() {
    const std::vector<engine::ColumnDesc>& columns = cursor_->columns();
    const std::vector<TField*> fields = fields_;
    for (TField* field : fields) {
        if (field->FieldKind() == TFieldKind::fkLookup) {
            field->SetFieldNo(-1);
            TDataSet* lookup = field->LookupDataSet();
            if (!lookup || field->KeyFields().empty() || field->LookupKeyFields().empty() ||
                field->LookupResultField().empty())
                DatabaseErrorFmt("Lookup information for field '%s' is incomplete",
                                 field->FieldName(), this);
            for (const std::string& name : FieldNameList(field->KeyFields()))
                if (!FindField(name)) DatabaseErrorFmt("Field '%s' not found", name, this);
            if (!lookup->Active()) lookup->Open();
            for (const std::string& name : FieldNameList(field->LookupKeyFields()))
                lookup->FieldByName(name);
            lookup->FieldByName(field->LookupResultField());
            continue;
        }
        if (field->FieldKind() != TFieldKind::fkData) {
            field->SetFieldNo(-1);
            continue;
        }
        int found = -1;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (SameText(columns[i].name, field->FieldName())) found = static_cast<int>(i);
        if (found < 0) DatabaseErrorFmt("Field '%s' not found", field->FieldName(), this);
        const TFieldType columnType = ToFieldType(columns[static_cast<std::size_t>(found)].type);
        if (TypeClass(columnType) != TypeClass(field->DataType()))
            DatabaseError("Type mismatch for field '" + field->FieldName() +
                              "', expecting: " + TField::TypeName(field->DataType()) +
                              " actual: " + TField::TypeName(columnType),
                          this);
        field->SetFieldNo(found);
    }
}

void TTable::Reconnect() {
    if (database_) database_->Open();
}

// The cursors go first, because giving back the connection may close it and delete a temporary
// TDatabase.
void TTable::InternalClose() {
    lookupCursor_.reset();
    cursor_.reset();
    ranged_ = false;
    range_.clear();
    canModify_ = false;
    if (!database_) return;
    TDatabase* database = database_;
    // Cleared before the calls below, since CloseDatabase may delete the object; a second call to
    // this method then stops at the test above.
    database_ = nullptr;
    database->RemoveDataSet(this);
    // CloseDatabase releases the use itself; without a session only the count is lowered.
    if (TSession* session = database->OwningSession())
        session->CloseDatabase(database);
    else
        database->ReleaseUse();
}

// --- Adding many rows --------------------------------------------------------------

void TTable::AppendRecord(const engine::Row& values) {
    if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset", this);
    if (State() != TDataSetState::dsBrowse) DatabaseError("Dataset not in browse mode", this);
    if (!CanModify()) DatabaseError("Cannot modify a read-only dataset", this);
    for (TField* field : Fields()) {
        const int no = field->FieldNo();
        if (field->FieldKind() != TFieldKind::fkData || !field->Required() || field->ReadOnly() ||
            no < 0)
            continue;
        if (static_cast<std::size_t>(no) >= values.size() ||
            engine::IsNull(values[static_cast<std::size_t>(no)]))
            DatabaseErrorFmt("Field '%s' must have a value", field->FieldName());
    }
    Check(cursor_->append(values));
}

}  // namespace nv
