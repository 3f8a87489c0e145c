// TFloatField: a 64-bit floating-point field, shown in the general format
// with Precision significant digits, by DisplayFormat/EditFormat masks, or
// (with Currency) as an amount of money. Built by a table or stored in a
// description; owned accordingly.
#pragma once

#include "data/field.h"

namespace nv {

class TFloatField : public TField {
public:
    explicit TFloatField(TComponent* owner);
    const char* ClassName() const override { return "TFloatField"; }

    TFieldType DataType() const override { return TFieldType::ftFloat; }
    TAlignment Alignment() const override { return TAlignment::taRightJustify; }

    int Precision() const { return precision_; }
    void SetPrecision(int precision);  // clamped to 2..15
    bool Currency() const { return currency_; }
    void SetCurrency(bool v) { currency_ = v; }
    const std::string& DisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(std::string f) { displayFormat_ = std::move(f); }
    const std::string& EditFormat() const { return editFormat_; }
    void SetEditFormat(std::string f) { editFormat_ = std::move(f); }
    // 0 and 0: no range check.
    double MinValue() const { return minValue_; }
    double MaxValue() const { return maxValue_; }
    void SetMinValue(double v) { minValue_ = v; }
    void SetMaxValue(double v) { maxValue_ = v; }

    std::string AsString() const override;
    void SetAsString(const std::string& text) override;
    void SetAsFloat(double value) override;
    void SetAsInteger(std::int32_t value) override;
    std::string DisplayText() const override;
    std::string Text() const override;
    // Signs, digits, E and e, and the decimal separator.
    bool IsValidChar(char32_t ch) const override;

    // DisplayFormat, EditFormat, Precision, Currency, MinValue, MaxValue.
    bool SetProperty(std::string_view name, const PropertyValue& value) override;

private:
    std::string Formatted(bool display) const;

    int precision_ = 15;
    bool currency_ = false;
    std::string displayFormat_;
    std::string editFormat_;
    double minValue_ = 0;
    double maxValue_ = 0;
};

}  // namespace nv
