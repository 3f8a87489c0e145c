// TDateTimeField: ISO text in the record, locale texts on screen.
#include "data/datetimefield.h"

#include "data/dberror.h"
#include "data/formatsettings.h"
#include "datetimetext.h"

#include <cmath>

namespace nv {

namespace {

// The parts of the stored value, or false when null or unreadable.
bool StoredParts(const engine::Value& v, datetimetext::Parts* parts) {
    // Text must be ISO, while a number is a day count. FromDays sets both hasDate and hasTime, so
    // an integer 45356 reads as 2024-03-05 at midnight, and the callers must look at dataType_ to
    // know which half counts.
    if (const auto* s = std::get_if<std::string>(&v)) return datetimetext::ParseIso(*s, parts);
    if (const auto* d = std::get_if<double>(&v)) {
        *parts = datetimetext::FromDays(*d);
        return true;
    }
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        *parts = datetimetext::FromDays(static_cast<double>(*i));
        return true;
    }
    return false;
}

}  // namespace

TDateTimeField::TDateTimeField(TComponent* owner) : TField(owner) {}

std::string TDateTimeField::DisplayText() const {
    const engine::Value v = Value();
    datetimetext::Parts p;
    if (!StoredParts(v, &p)) {
        const auto* s = std::get_if<std::string>(&v);
        return s ? *s : std::string();  // text the engine holds but we cannot read
    }
    const TFormatSettings& fs = FormatSettings();
    // The date letters are replaced first and the result serves as the time format, whose digits
    // pass through unchanged: "dd.mm.yyyy hh:nn" becomes "05.03.2024 hh:nn", then "05.03.2024
    // 14:07".
    if (!displayFormat_.empty())
        return datetimetext::FormatTime(p, datetimetext::FormatDate(p, displayFormat_));
    // The field type decides first, then the parts found in the value, so a date-time column that
    // holds only "14:07:00" still shows as a time.
    const bool dateOnly = dataType_ == TFieldType::ftDate || !p.hasTime;
    const bool timeOnly = dataType_ == TFieldType::ftTime || !p.hasDate;
    if (timeOnly) return datetimetext::FormatTime(p, fs.longTimeFormat);
    std::string text = datetimetext::FormatDate(p, fs.shortDateFormat);
    // Midnight in a date-time column shows as the date alone.
    if (!dateOnly && !p.IsMidnight()) text += " " + datetimetext::FormatTime(p, fs.longTimeFormat);
    return text;
}

std::string TDateTimeField::Text() const { return DisplayText(); }

std::string TDateTimeField::AsString() const { return DisplayText(); }

void TDateTimeField::SetAsString(const std::string& text) {
    if (text.empty()) {
        Clear();
        return;
    }
    datetimetext::Parts p;
    if (!datetimetext::ParseUser(text, FormatSettings(), &p))
        DatabaseErrorFmt("'%s' is not a valid date and time", text);
    // The flags choose what ToIso writes: for a date field "2024-03-05 14:07" is stored as
    // "2024-03-05", for a time field as "14:07:00".
    if (dataType_ == TFieldType::ftDate) {
        if (!p.hasDate) DatabaseErrorFmt("'%s' is not a valid date", text);
        p.hasTime = false;
    } else if (dataType_ == TFieldType::ftTime) {
        p.hasDate = false;
        p.hasTime = true;
    } else {
        // A time alone does not say which day is meant, so a date-time field needs the date. A
        // date alone is accepted and stored with a time part.
        if (!p.hasDate) DatabaseErrorFmt("'%s' is not a valid date and time", text);
        p.hasTime = true;
    }
    SetValue(datetimetext::ToIso(p));
}

double TDateTimeField::AsFloat() const {
    datetimetext::Parts p;
    // Null and unreadable text both give 0, which is also the count for 1899-12-30 at midnight. A
    // caller that must tell them apart has to look at the value itself.
    if (!StoredParts(Value(), &p)) return 0;
    return datetimetext::ToDays(p);
}

void TDateTimeField::SetAsFloat(double value) {
    // The finite test is needed as well as the range, because a comparison with NaN is false and
    // would let it through to the integer conversions in FromDays.
    if (!std::isfinite(value) || std::fabs(value) > 2958465.0) throw EOverflow();
    datetimetext::Parts p = datetimetext::FromDays(value);
    if (dataType_ == TFieldType::ftDate) p.hasTime = false;
    if (dataType_ == TFieldType::ftTime) p.hasDate = false;
    SetValue(datetimetext::ToIso(p));
}

std::int32_t TDateTimeField::AsInteger() const {
    return static_cast<std::int32_t>(std::trunc(AsFloat()));
}

void TDateTimeField::SetAsInteger(std::int32_t value) { SetAsFloat(value); }

namespace {

const PropertySetter<TDateTimeField> kDateTimeFieldProperties[] = {
    {"DisplayFormat",
     [](TDateTimeField& f, const StoredValue& v) { f.SetDisplayFormat(v.String()); }},
};

}  // namespace

bool TDateTimeField::SetProperty(std::string_view name, const PropertyValue& value) {
    return SetFromTable(kDateTimeFieldProperties, *this, name, value) ||
           TField::SetProperty(name, value);
}

}  // namespace nv
