// TField: what every field class shares — its place in a dataset, the
// value of the current record, the plain conversions and the stored
// settings.
#include "data/field.h"

#include "data/dataset.h"
#include "data/dberror.h"
#include "data/formatsettings.h"
#include "numbertext.h"

#include <cmath>
#include <limits>

namespace nv {

// A field holds no value itself: reads go through Value to the dataset's current record, and
// writes through SetValue to the dataset, which decides whether its state allows them. The
// conversions sit on those two calls and choose by the type the engine value holds at that moment.
// Membership in a dataset is kept on both sides, so SetDataSet and the destructor tell the dataset
// as well. Stored settings arrive by name through a table of setters, while the link to a lookup
// dataset comes as a component reference.
TField::TField(TComponent* owner) : TComponent(owner) {}

TField::~TField() {
    // The dataset lists its fields as plain pointers, so a field that stayed on the list would
    // leave a dangling one.
    if (dataSet_) dataSet_->RemoveField(this);
}

void TField::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    // Checked before anything changes, so a refused move leaves the field in its former dataset.
    // Null passes and simply detaches the field.
    if (dataSet && dataSet->Active())
        DatabaseError("Cannot perform this operation on an open dataset", dataSet);
    if (dataSet_) dataSet_->RemoveField(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->AddField(this);
}

void TField::SetLookupDataSet(TDataSet* dataSet) {
    // The pointer is not owning. The old dataset's notice is withdrawn and the new one's
    // requested, so that Notification can clear the pointer when the lookup dataset goes away
    // first.
    if (lookupDataSet_) lookupDataSet_->RemoveFreeNotification(this);
    lookupDataSet_ = dataSet;
    if (lookupDataSet_) FreeNotification(lookupDataSet_);
}

void TField::Notification(TComponent* component, TOperation operation) {
    if (operation == TOperation::opRemove && component == lookupDataSet_) lookupDataSet_ = nullptr;
    TComponent::Notification(component, operation);
}

engine::Value TField::Value() const {
    // Without a dataset the field reads as null, whereas SetValue raises an error in the same
    // situation.
    if (!dataSet_) return {};
    return dataSet_->GetFieldValue(this);
}

bool TField::IsNull() const { return engine::IsNull(Value()); }

void TField::SetValueText(std::string_view text) {
    if (!dataSet_) DatabaseErrorFmt("Field '%s' has no dataset", DisplayName(), this);
    dataSet_->SetFieldText(this, text);
}

void TField::Clear() { SetValue(engine::Value()); }

void TField::SetValue(engine::Value value) {
    if (!dataSet_) DatabaseErrorFmt("Field '%s' has no dataset", DisplayName(), this);
    dataSet_->SetFieldValue(this, std::move(value));
}

std::string TField::AsString() const {
    const engine::Value* v = dataSet_ ? dataSet_->FieldValueIn(this) : nullptr;
    if (!v) return {};
    if (const auto* s = std::get_if<std::string>(v)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(v))
        return numbertext::General(*d, 15, FormatSettings());
    return {};
}

void TField::SetAsString(const std::string& text) {
    // Empty text stores null, the counterpart of AsString giving empty text for null.
    if (text.empty())
        Clear();
    else
        SetValue(text);
}

double TField::AsFloat() const {
    const engine::Value v = Value();
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* s = std::get_if<std::string>(&v)) {
        double out = 0;
        if (!numbertext::ParseFloat(*s, FormatSettings(), &out))
            DatabaseErrorFmt("'%s' is not a valid floating point value", *s);
        return out;
    }
    // Null reads as 0, so a caller that must tell the two apart asks IsNull first.
    return 0;
}

void TField::SetAsFloat(double value) {
    if (!std::isfinite(value)) throw EOverflow();
    SetValue(value);
}

std::int32_t TField::AsInteger() const {
    const engine::Value v = Value();
    std::int64_t out = 0;
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        out = *i;
    } else if (const auto* d = std::get_if<double>(&v)) {
        if (!(std::fabs(*d) < 9.2e18)) throw EOverflow();
        out = std::llround(*d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        if (!numbertext::ParseInteger(*s, &out))
            DatabaseErrorFmt("'%s' is not a valid integer value", *s);
    }
    if (out < std::numeric_limits<std::int32_t>::min() ||
        out > std::numeric_limits<std::int32_t>::max())
        DatabaseErrorFmt("'%s' is not a valid integer value", std::to_string(out));
    return static_cast<std::int32_t>(out);
}

// Widened because int64 is the integer type that the readers above look for in the value.
void TField::SetAsInteger(std::int32_t value) { SetValue(static_cast<std::int64_t>(value)); }

std::string TField::DisplayText() const { return AsString(); }

std::string TField::Text() const { return AsString(); }

void TField::SetText(const std::string& text) { SetAsString(text); }

bool TField::IsValidChar(char32_t) const { return true; }

bool TField::CanModify() const {
    // Calculated and lookup fields are refused whatever their dataset allows; the pointer is
    // tested before it is used.
    return !readOnly_ && kind_ == TFieldKind::fkData && dataSet_ && dataSet_->CanModify();
}

void TField::FocusControl() {
    if (dataSet_) dataSet_->FocusControl(this);
}

const char* TField::TypeName(TFieldType type) {
    // There is no default label, so a compiler that checks enum switches can point out a type
    // added without a name. Values outside the enum also end at "Unknown".
    switch (type) {
    case TFieldType::ftString: return "String";
    case TFieldType::ftFixedChar: return "FixedChar";
    case TFieldType::ftGuid: return "Guid";
    case TFieldType::ftSmallint: return "SmallInt";
    case TFieldType::ftInteger: return "Integer";
    case TFieldType::ftWord: return "Word";
    case TFieldType::ftAutoInc: return "AutoInc";
    case TFieldType::ftLargeint: return "LargeInt";
    case TFieldType::ftFloat: return "Float";
    case TFieldType::ftCurrency: return "Currency";
    case TFieldType::ftBoolean: return "Boolean";
    case TFieldType::ftDate: return "Date";
    case TFieldType::ftTime: return "Time";
    case TFieldType::ftDateTime: return "DateTime";
    case TFieldType::ftBlob: return "Blob";
    case TFieldType::ftMemo: return "Memo";
    case TFieldType::ftUnknown: break;
    }
    return "Unknown";
}

namespace {

const PropertySetter<TField> kFieldProperties[] = {
    {"FieldName", [](TField& f, const StoredValue& v) { f.SetFieldName(v.String()); }},
    {"DisplayLabel", [](TField& f, const StoredValue& v) { f.SetDisplayLabel(v.String()); }},
    {"Size",
     [](TField& f, const StoredValue& v) {
         const int size = v.Integer();
         if (size < 0 || size > 1000000) v.Invalid();
         f.SetSize(size);
     }},
    {"Required", [](TField& f, const StoredValue& v) { f.SetRequired(v.Boolean()); }},
    {"Visible", [](TField& f, const StoredValue& v) { f.SetVisible(v.Boolean()); }},
    {"ReadOnly", [](TField& f, const StoredValue& v) { f.SetReadOnly(v.Boolean()); }},
    {"FieldKind",
     [](TField& f, const StoredValue& v) {
         f.SetFieldKind(static_cast<TFieldKind>(v.Choice({"fkData", "fkCalculated", "fkLookup"})));
     }},
    {"KeyFields", [](TField& f, const StoredValue& v) { f.SetKeyFields(v.String()); }},
    {"LookupKeyFields", [](TField& f, const StoredValue& v) { f.SetLookupKeyFields(v.String()); }},
    {"LookupResultField",
     [](TField& f, const StoredValue& v) { f.SetLookupResultField(v.String()); }},
    // Read and checked only: a lookup always reads its row afresh.
    {"LookupCache", [](TField&, const StoredValue& v) { (void)v.Boolean(); }},
};

}  // namespace

bool TField::SetProperty(std::string_view name, const PropertyValue& value) {
    return SetFromTable(kFieldProperties, *this, name, value) ||
           TComponent::SetProperty(name, value);
}

bool TField::IsReferenceProperty(std::string_view name) const { return name == "LookupDataSet"; }

void TField::SetReference(std::string_view name, TComponent* target) {
    if (name != "LookupDataSet") return;
    SetLookupDataSet(ReferenceAs<TDataSet>(*this, name, target, "a dataset"));
}

void TField::SetParentComponent(TComponent* parent) {
    // A parent that is not a dataset is ignored. One that is goes through SetDataSet, with its
    // refusal of an open dataset.
    if (auto* dataSet = dynamic_cast<TDataSet*>(parent)) SetDataSet(dataSet);
}

}  // namespace nv
