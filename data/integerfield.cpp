// TIntegerField: range-checked integer values and their plain decimal text.
#include "data/integerfield.h"

#include "data/dberror.h"
#include "numbertext.h"

#include <cmath>
#include <limits>

namespace nv {

// Puts text, floating-point and 32-bit values through one range check before they become the
// field's value. SetAsString, SetAsFloat and SetAsInteger turn their input into a 64-bit integer
// and hand it to Store, which takes the limits from dataType_, or from minValue_ and maxValue_,
// and then calls SetValue. The data type must therefore be right before a value arrives, which is
// why TTable::BuildFields sets it on creation.
TIntegerField::TIntegerField(TComponent* owner) : TField(owner) {}

std::string TIntegerField::AsString() const {
    const engine::Value v = Value();
    if (engine::IsNull(v)) return {};
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    return TField::AsString();
}

void TIntegerField::Store(std::int64_t value) {
    std::int64_t low = std::numeric_limits<std::int32_t>::min();
    std::int64_t high = std::numeric_limits<std::int32_t>::max();
    switch (dataType_) {
    case TFieldType::ftSmallint:
        low = -32768;
        high = 32767;
        break;
    case TFieldType::ftWord:
        low = 0;
        high = 65535;
        break;
    case TFieldType::ftBoolean:
        low = 0;
        high = 1;
        break;
    case TFieldType::ftLargeint:
        low = std::numeric_limits<std::int64_t>::min();
        high = std::numeric_limits<std::int64_t>::max();
        break;
    default: break;
    }
    if (minValue_ != 0 || maxValue_ != 0) {
        low = minValue_;
        high = maxValue_;
    }
    if (value < low || value > high)
        DatabaseError(std::to_string(value) + " is not a valid value for field '" + DisplayName() +
                      "'. The allowed range is " + std::to_string(low) + " to " +
                      std::to_string(high));
    SetValue(value);
}

void TIntegerField::SetAsString(const std::string& text) {
    // Empty text clears the field, but blanks alone go on to ParseInteger, which refuses them.
    if (text.empty()) {
        Clear();
        return;
    }
    std::int64_t value = 0;
    if (!numbertext::ParseInteger(text, &value))
        DatabaseErrorFmt("'%s' is not a valid integer value", text);
    Store(value);
}

void TIntegerField::SetAsFloat(double value) {
    // The bound lies just under 2^63 (about 9.223e18), so the result of llround fits in 64 bits.
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) throw EOverflow();
    Store(std::llround(value));
}

void TIntegerField::SetAsInteger(std::int32_t value) { Store(value); }

bool TIntegerField::IsValidChar(char32_t ch) const {
    return ch == U'+' || ch == U'-' || (ch >= U'0' && ch <= U'9');
}

namespace {

const PropertySetter<TIntegerField> kIntegerFieldProperties[] = {
    {"MinValue", [](TIntegerField& f, const StoredValue& v) { f.SetMinValue(v.Integer64()); }},
    {"MaxValue", [](TIntegerField& f, const StoredValue& v) { f.SetMaxValue(v.Integer64()); }},
};

}  // namespace

bool TIntegerField::SetProperty(std::string_view name, const PropertyValue& value) {
    return SetFromTable(kIntegerFieldProperties, *this, name, value) ||
           TField::SetProperty(name, value);
}

}  // namespace nv
