// TStringField: text cut to Size characters; every character accepted.
#include "data/stringfield.h"

#include "core/utf8.h"
#include "data/formatsettings.h"
#include "numbertext.h"

namespace nv {

TStringField::TStringField(TComponent* owner) : TField(owner) { SetSize(20); }

void TStringField::SetAsString(const std::string& text) {
    if (text.empty()) {
        Clear();
        return;
    }
    if (Size() > 0 && utf8::Length(text) > static_cast<std::size_t>(Size()))
        SetValue(utf8::Left(text, static_cast<std::size_t>(Size())));
    else
        SetValue(text);
}

void TStringField::SetAsFloat(double value) {
    SetAsString(numbertext::General(value, 15, FormatSettings()));
}

void TStringField::SetAsInteger(std::int32_t value) { SetAsString(std::to_string(value)); }

}  // namespace nv
