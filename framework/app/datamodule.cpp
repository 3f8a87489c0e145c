// TDataModule: the module properties of a data module.
#include "framework/app/datamodule.h"

#include "core/exception.h"

namespace nv {

TDataModule::TDataModule(TComponent* owner) : TComponent(owner), TModule(this) {}

TDataModule::~TDataModule() {
    LeaveApplication();
    // Components go while the module is still whole, last created first.
    while (!Components().empty()) delete Components().back();
}

bool TDataModule::SetProperty(std::string_view name, const PropertyValue& value) {
    if (SetModuleProperty(name, value)) return true;
    if (name == "Left" || name == "Top" || name == "Width" || name == "Height" || name == "HorizontalOffset" ||
        name == "VerticalOffset" || name == "PixelsPerInch") {
        if (value.kind != PropertyValue::Kind::Integer)
            throw Exception("Invalid value for property " + std::string(name));
        return true;
    }
    return TComponent::SetProperty(name, value);
}

bool TDataModule::IsEventProperty(std::string_view name) const { return IsModuleEvent(name); }

void TDataModule::SetEvent(std::string_view name, TNotifyEvent handler) { SetModuleEvent(name, std::move(handler)); }

}  // namespace nv
