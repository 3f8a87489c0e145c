// TIntegerField: a 32-bit signed integer field (the column types SmallInt,
// Word, AutoInc, LargeInt and Boolean use it too, with their own ranges).
// Built by a table or stored in a description; owned accordingly.
#pragma once

#include "data/field.h"

namespace nv {

class TIntegerField : public TField {
public:
    explicit TIntegerField(TComponent* owner);
    const char* ClassName() const override { return "TIntegerField"; }

    TFieldType DataType() const override { return dataType_; }
    void SetDataType(TFieldType type) { dataType_ = type; }
    TAlignment Alignment() const override { return TAlignment::taRightJustify; }

    // 0 and 0: only the type's own range applies.
    std::int64_t MinValue() const { return minValue_; }
    std::int64_t MaxValue() const { return maxValue_; }
    void SetMinValue(std::int64_t v) { minValue_ = v; }
    void SetMaxValue(std::int64_t v) { maxValue_ = v; }

    std::string AsString() const override;
    void SetAsString(const std::string& text) override;
    void SetAsFloat(double value) override;
    void SetAsInteger(std::int32_t value) override;
    // Signs and digits.
    bool IsValidChar(char32_t ch) const override;

    bool SetProperty(std::string_view name, const PropertyValue& value) override;

private:
    void Store(std::int64_t value);

    TFieldType dataType_ = TFieldType::ftInteger;
    std::int64_t minValue_ = 0;
    std::int64_t maxValue_ = 0;
};

}  // namespace nv
