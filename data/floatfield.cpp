// TFloatField: floating-point values, their display and edit texts and the
// parsing of typed numbers.
#include "data/floatfield.h"

#include "data/dberror.h"
#include "data/formatsettings.h"
#include "numbertext.h"

#include <cmath>

namespace nv {

// Typed text and integers are turned into a double and handed to SetAsFloat, the gate that checks
// for finite values and the allowed range before storing. In the other direction Formatted makes
// both the display and the edit text, choosing between a mask, the currency form and plain digits.
// Null is tested ahead of each conversion to text, because AsFloat would turn it into 0.
TFloatField::TFloatField(TComponent* owner) : TField(owner) {}

void TFloatField::SetPrecision(int precision) {
    // Held between 2 and 15: 1 becomes 2, and 20 becomes 15.
    precision_ = precision < 2 ? 2 : precision > 15 ? 15 : precision;
}

std::string TFloatField::AsString() const {
    if (IsNull()) return {};
    return numbertext::General(AsFloat(), 15, FormatSettings());
}

void TFloatField::SetAsString(const std::string& text) {
    if (text.empty()) {
        Clear();
        return;
    }
    double value = 0;
    if (!numbertext::ParseFloat(text, FormatSettings(), &value))
        DatabaseErrorFmt("'%s' is not a valid floating point value", text);
    SetAsFloat(value);
}

void TFloatField::SetAsFloat(double value) {
    // Must come before the range test: NaN compares false with both limits and would slip through
    // it.
    if (!std::isfinite(value)) throw EOverflow();
    // Two zero limits mean no range. Once either is non-zero both count, and the ends are
    // included: with 0 and 100, -1 is refused while 0 and 100 are accepted.
    if ((minValue_ != 0 || maxValue_ != 0) && (value < minValue_ || value > maxValue_)) {
        const TFormatSettings& fs = FormatSettings();
        DatabaseError(numbertext::General(value, 15, fs) + " is not a valid value for field '" +
                      DisplayName() + "'. The allowed range is " +
                      numbertext::General(minValue_, 15, fs) + " to " +
                      numbertext::General(maxValue_, 15, fs));
    }
    SetValue(value);
}

// Every 32-bit integer fits a double exactly, so nothing is lost on the way to the range check.
void TFloatField::SetAsInteger(std::int32_t value) { SetAsFloat(value); }

std::string TFloatField::Formatted(bool display) const {
    if (IsNull()) return {};
    const double value = AsFloat();
    const TFormatSettings& fs = FormatSettings();
    // The edit text falls back on the display format when it has none.
    const std::string& format = display || editFormat_.empty() ? displayFormat_ : editFormat_;
    // A mask takes precedence over the currency setting; precision_ matters only when neither
    // applies.
    if (!format.empty()) return numbertext::Mask(value, format, fs);
    if (currency_)
        return display ? numbertext::Currency(value, fs)
                       : numbertext::Fixed(value, fs.currencyDecimals, fs);
    return numbertext::General(value, precision_, fs);
}

std::string TFloatField::DisplayText() const { return Formatted(true); }

std::string TFloatField::Text() const { return Formatted(false); }

bool TFloatField::IsValidChar(char32_t ch) const {
    return ch == U'+' || ch == U'-' || ch == U'E' || ch == U'e' || (ch >= U'0' && ch <= U'9') ||
           ch ==
               static_cast<char32_t>(static_cast<unsigned char>(FormatSettings().decimalSeparator));
}

namespace {

const PropertySetter<TFloatField> kFloatFieldProperties[] = {
    {"DisplayFormat", [](TFloatField& f, const StoredValue& v) { f.SetDisplayFormat(v.String()); }},
    {"EditFormat", [](TFloatField& f, const StoredValue& v) { f.SetEditFormat(v.String()); }},
    {"Precision",
     [](TFloatField& f, const StoredValue& v) {
         const std::int64_t p = v.Integer64();
         f.SetPrecision(p > 100 ? 100 : p < -100 ? -100 : static_cast<int>(p));
     }},
    {"Currency", [](TFloatField& f, const StoredValue& v) { f.SetCurrency(v.Boolean()); }},
    {"MinValue", [](TFloatField& f, const StoredValue& v) { f.SetMinValue(v.Number()); }},
    {"MaxValue", [](TFloatField& f, const StoredValue& v) { f.SetMaxValue(v.Number()); }},
};

}  // namespace

bool TFloatField::SetProperty(std::string_view name, const PropertyValue& value) {
    return SetFromTable(kFloatFieldProperties, *this, name, value) ||
           TField::SetProperty(name, value);
}

}  // namespace nv
