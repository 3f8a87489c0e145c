// TStringField: a text field of at most Size characters (Unicode code
// points; 0 means no limit). Built by a table for its text columns or
// stored in a module's description; owned accordingly.
#pragma once

#include "data/field.h"

namespace nv {

class TStringField : public TField {
public:
    explicit TStringField(TComponent* owner);  // Size 20
    const char* ClassName() const override { return "TStringField"; }

    TFieldType DataType() const override { return dataType_; }
    // ftString, ftFixedChar, ftGuid, ftMemo or ftBlob.
    void SetDataType(TFieldType type) { dataType_ = type; }

    // An empty text stores null; a longer one is cut to Size characters,
    // or to the length of the value held when that is longer (a value
    // stored by another program beyond the column's width).
    void SetAsString(const std::string& text) override;
    void SetAsFloat(double value) override;
    void SetAsInteger(std::int32_t value) override;
    void AsStringInto(std::string& out) const override;

private:
    TFieldType dataType_ = TFieldType::ftString;
};

}  // namespace nv
