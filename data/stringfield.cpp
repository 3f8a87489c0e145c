// TStringField: text cut to Size characters; every character accepted.
#include "data/stringfield.h"

#include "data/formatsettings.h"
#include "numbertext.h"
#include "core/utf8.h"

namespace nv {

TStringField::TStringField(TComponent* owner) : TField(owner) { SetSize(20); }

std::string TStringField::AsString() const { return TField::AsString(); }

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

double TStringField::AsFloat() const { return TField::AsFloat(); }

void TStringField::SetAsFloat(double value) {
    SetAsString(numbertext::General(value, 15, FormatSettings()));
}

std::int32_t TStringField::AsInteger() const { return TField::AsInteger(); }

void TStringField::SetAsInteger(std::int32_t value) { SetAsString(std::to_string(value)); }

}  // namespace nv
