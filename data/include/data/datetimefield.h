// TDateTimeField: a date, a time or both, held as the engine's ISO text and
// shown by the locale's short date and long time formats. Built by a table
// or stored in a description; owned accordingly.
#pragma once

#include "data/field.h"

namespace nv {

class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TComponent* owner);
    const char* ClassName() const override { return "TDateTimeField"; }

    TFieldType DataType() const override { return dataType_; }
    // ftDateTime, ftDate or ftTime.
    void SetDataType(TFieldType type) { dataType_ = type; }
    // Tokens of both formats (d m y, h n s); empty: the locale's.
    const std::string& DisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(std::string f) { displayFormat_ = std::move(f); }

    std::string AsString() const override;
    // A date by the short date format or ISO, optionally with a time.
    void SetAsString(const std::string& text) override;
    // Days since 1899-12-30; the time of day is the fraction.
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    std::int32_t AsInteger() const override;
    void SetAsInteger(std::int32_t value) override;
    // Short date, then a blank and the long time unless it is midnight.
    std::string DisplayText() const override;
    std::string Text() const override;

    bool SetProperty(std::string_view name, const PropertyValue& value) override;

private:
    TFieldType dataType_ = TFieldType::ftDateTime;
    std::string displayFormat_;
};

}  // namespace nv
