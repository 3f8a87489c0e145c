// TCurrencyField: a TFloatField (a 64-bit floating-point value, never
// fixed-point) with Currency on: shown in the locale's currency format and
// edited with the currency decimals. Owned like any field.
#pragma once

#include "data/floatfield.h"

namespace nv {

class TCurrencyField : public TFloatField {
public:
    explicit TCurrencyField(TComponent* owner);
    const char* ClassName() const override { return "TCurrencyField"; }
    TFieldType DataType() const override { return TFieldType::ftCurrency; }
};

}  // namespace nv
