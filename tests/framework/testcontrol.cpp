// TTestEdit: a line edit with a stored text.
#include "testcontrol.h"

#include "framework/app/classregistry.h"

#include <QLineEdit>

namespace nv::test {

// Wraps a QLineEdit as a form control: the constructor hands it to the base class with SetWidget,
// and Edit() casts Widget() back, which is valid only while that same widget stays set.
TTestEdit::TTestEdit(TComponent* owner) : TControl(owner) {
    auto* edit = new QLineEdit;
    edit->setFocusPolicy(Qt::StrongFocus);
    SetWidget(edit);
}

QLineEdit* TTestEdit::Edit() const { return static_cast<QLineEdit*>(Widget()); }

bool TTestEdit::SetProperty(std::string_view name, const PropertyValue& value) {
    // Text of another kind falls through to TControl.
    if (name == "Text" && value.kind == PropertyValue::Kind::String) {
        Edit()->setText(QString::fromStdString(value.text));
        return true;
    }
    return TControl::SetProperty(name, value);
}

void RegisterTestControls() {
    RegisterClass("TTestEdit", [](TComponent* owner) -> TComponent* { return new TTestEdit(owner); });
}

}  // namespace nv::test
