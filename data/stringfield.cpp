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
    // A text of no more bytes than the width has no more characters either,
    // so only a longer one is counted.
    const std::size_t size = Size() > 0 ? static_cast<std::size_t>(Size()) : 0;
    if (size > 0 && text.size() > size) {
        const std::size_t length = utf8::Length(text);
        const std::size_t limit = length > size ? std::max(size, utf8::Length(AsString())) : size;
        if (length > limit) {
            SetValue(utf8::Left(text, limit));
            return;
        }
    }
    SetValueText(text);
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
