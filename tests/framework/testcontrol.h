// TTestEdit: a plain control on a QLineEdit for the form tests (tab stops,
// focus, geometry), registered as "TTestEdit" with the Text property.
#pragma once

#include "framework/controls/control.h"

class QLineEdit;

namespace nv::test {

class TTestEdit : public TControl {
public:
    explicit TTestEdit(TComponent* owner);
    const char* ClassName() const override { return "TTestEdit"; }
    bool SetProperty(std::string_view name, const PropertyValue& value) override;
    QLineEdit* Edit() const;
};

void RegisterTestControls();

}  // namespace nv::test
