// TDataModule: the module properties of a data module.
#include "framework/app/datamodule.h"

namespace nv {

TDataModule::TDataModule(TComponent* owner) : TComponent(owner), TModule(this) {}

TDataModule::~TDataModule() {
    LeaveApplication();
    // Components go while the module is still whole, last created first.
    while (!Components().empty()) delete Components().back();
}

namespace {

// The design-time places of a data module: kept by the description, used by nothing.
void Place(TDataModule&, const StoredValue& v) { (void)v.Integer(); }

const PropertySetter<TDataModule> kDataModuleProperties[] = {
    {"Left", Place},
    {"Top", Place},
    {"Width", Place},
    {"Height", Place},
    {"HorizontalOffset", Place},
    {"VerticalOffset", Place},
    {"PixelsPerInch", Place},
};

}  // namespace

bool TDataModule::SetProperty(std::string_view name, const PropertyValue& value) {
    return SetModuleProperty(name, value) ||
           SetFromTable(kDataModuleProperties, *this, name, value) ||
           TComponent::SetProperty(name, value);
}

bool TDataModule::IsEventProperty(std::string_view name) const { return IsModuleEvent(name); }

void TDataModule::SetEvent(std::string_view name, TNotifyEvent handler) {
    SetModuleEvent(name, std::move(handler));
}

}  // namespace nv
