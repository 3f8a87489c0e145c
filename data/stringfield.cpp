// TStringField: text cut to Size characters; every character accepted.
#include "data/stringfield.h"

#include "core/utf8.h"
#include "data/dataset.h"
#include "data/formatsettings.h"
#include "numbertext.h"

#include <algorithm>

namespace nv {

TStringField::TStringField(TComponent* owner) : TField(owner) { SetSize(20); }

void TStringField::SetAsString(const std::string& text) {
    if (text.empty()) {
        Clear();
        return;
    }
    // Never below the length of the value held: a value longer than the
    // column's width, stored by another program, keeps what was not touched.
    std::size_t limit = Size() > 0 ? static_cast<std::size_t>(Size()) : 0;
    if (limit > 0) limit = std::max(limit, utf8::Length(AsString()));
    if (limit > 0 && utf8::Length(text) > limit)
        SetValue(utf8::Left(text, limit));
    else
        SetValue(text);
}

void TStringField::AsStringInto(std::string& out) const {
    const engine::Value* v = DataSet() ? DataSet()->FieldValueIn(this) : nullptr;
    if (const auto* s = v ? std::get_if<std::string>(v) : nullptr)
        out.assign(*s);
    else
        out = AsString();
}

void TStringField::SetAsFloat(double value) {
    SetAsString(numbertext::General(value, 15, FormatSettings()));
}

void TStringField::SetAsInteger(std::int32_t value) { SetAsString(std::to_string(value)); }

}  // namespace nv
