// TField: one field of a dataset's current record (a column, or a lookup or
// calculated value). Owned by its dataset (built when the table opens) or,
// for stored field objects, by the module. Concrete classes: TStringField,
// TIntegerField, TFloatField, TCurrencyField, TDateTimeField.
#pragma once

#include "core/component.h"
#include "engine/value.h"

#include <cstdint>
#include <string>

namespace nv {

class TDataSet;

enum class TFieldType {
    ftUnknown,
    ftString,
    ftFixedChar,
    ftGuid,
    ftSmallint,
    ftInteger,
    ftWord,
    ftAutoInc,
    ftLargeint,
    ftFloat,
    ftCurrency,
    ftBoolean,
    ftDate,
    ftTime,
    ftDateTime,
    ftBlob,
    ftMemo,
};
enum class TFieldKind { fkData, fkCalculated, fkLookup };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

class TField : public TComponent {
public:
    explicit TField(TComponent* owner);
    ~TField() override;

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);

    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(std::string name) { fieldName_ = std::move(name); }
    virtual TFieldType DataType() const = 0;
    TFieldKind FieldKind() const { return kind_; }
    void SetFieldKind(TFieldKind kind) { kind_ = kind; }
    int Size() const { return size_; }  // characters, for text fields
    void SetSize(int size) { size_ = size; }
    int FieldNo() const { return fieldNo_; }  // column index in the row, -1 if none
    void SetFieldNo(int no) { fieldNo_ = no; }
    bool Required() const { return required_; }
    void SetRequired(bool v) { required_ = v; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    bool Visible() const { return visible_; }
    void SetVisible(bool v) { visible_ = v; }
    virtual TAlignment Alignment() const { return TAlignment::taLeftJustify; }

    // The value in the dataset's current record (null when there is none).
    engine::Value Value() const;
    bool IsNull() const;
    void Clear();  // sets null
    // Stores a value in the current record: the dataset must be in the edit,
    // insert or calculation state, and the field modifiable.
    void SetValue(engine::Value value);

    virtual std::string AsString() const;
    // AsString into out, reusing its storage (for reading many records).
    virtual void AsStringInto(std::string& out) const { out = AsString(); }
    virtual void SetAsString(const std::string& text);
    virtual double AsFloat() const;  // null reads 0
    virtual void SetAsFloat(double value);
    virtual std::int32_t AsInteger() const;  // null reads 0
    virtual void SetAsInteger(std::int32_t value);

    // What a control shows: the display text, and the edit text while it has
    // the focus. Both empty while null.
    virtual std::string DisplayText() const;
    virtual std::string Text() const;
    // Assigns text typed into a control (may throw with a message).
    virtual void SetText(const std::string& text);
    // Whether typed input may contain this character.
    virtual bool IsValidChar(char32_t ch) const;

    // Not read-only, not calculated or lookup, and its dataset can be modified.
    bool CanModify() const;
    // Asks the dataset's data sources to focus the control bound to this field.
    void FocusControl();

    // The name messages use: DisplayLabel when set, else FieldName.
    const std::string& DisplayName() const {
        return displayLabel_.empty() ? fieldName_ : displayLabel_;
    }
    const std::string& DisplayLabel() const { return displayLabel_; }
    void SetDisplayLabel(std::string label) { displayLabel_ = std::move(label); }

    // Lookup settings (FieldKind fkLookup): the row of LookupDataSet whose
    // LookupKeyFields equal this dataset's KeyFields gives LookupResultField.
    const std::string& KeyFields() const { return keyFields_; }
    void SetKeyFields(std::string v) { keyFields_ = std::move(v); }
    TDataSet* LookupDataSet() const { return lookupDataSet_; }
    void SetLookupDataSet(TDataSet* dataSet);
    const std::string& LookupKeyFields() const { return lookupKeyFields_; }
    void SetLookupKeyFields(std::string v) { lookupKeyFields_ = std::move(v); }
    const std::string& LookupResultField() const { return lookupResultField_; }
    void SetLookupResultField(std::string v) { lookupResultField_ = std::move(v); }

    // The type name used in type-mismatch messages ("String", "Float", ...).
    static const char* TypeName(TFieldType type);

    // FieldName, Size, Required, Visible, ReadOnly, FieldKind, DisplayLabel,
    // KeyFields, LookupKeyFields, LookupResultField; LookupCache is read and
    // checked only.
    bool SetProperty(std::string_view name, const PropertyValue& value) override;
    bool IsReferenceProperty(std::string_view name) const override;  // LookupDataSet
    void SetReference(std::string_view name, TComponent* target) override;
    // A stored field object's parent is its dataset.
    void SetParentComponent(TComponent* parent) override;

protected:
    void Notification(TComponent* component, TOperation operation) override;
    // SetValue with a text, copied into the storage the record's value
    // already has where it is a text (no new allocation for an edit).
    void SetValueText(std::string_view text);

private:
    TDataSet* dataSet_ = nullptr;
    std::string fieldName_;
    TFieldKind kind_ = TFieldKind::fkData;
    int size_ = 0;
    int fieldNo_ = -1;
    bool required_ = false;
    bool readOnly_ = false;
    bool visible_ = true;
    std::string displayLabel_;
    std::string keyFields_;
    TDataSet* lookupDataSet_ = nullptr;
    std::string lookupKeyFields_;
    std::string lookupResultField_;
};

}  // namespace nv
