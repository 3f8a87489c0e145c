// TDataModule: a module without a window that holds data-access components
// (connections, tables, data sources). Derive from it, register the event
// methods and name the description in the constructor, bind the members in
// BindMembers; the application creates it (TApplication::CreateForm) and
// owns it until shutdown.
#pragma once

#include "core/component.h"
#include "framework/app/module.h"

namespace nv {

class TDataModule : public TComponent, public TModule {
public:
    explicit TDataModule(TComponent* owner);
    ~TDataModule() override;
    const char* ClassName() const override { return "TDataModule"; }

    // OldCreateOrder, and the design-time places Left, Top, Width, Height,
    // HorizontalOffset, VerticalOffset, PixelsPerInch (kept, not used).
    bool SetProperty(std::string_view name, const PropertyValue& value) override;
    bool IsEventProperty(std::string_view name) const override;  // OnCreate, OnDestroy
    void SetEvent(std::string_view name, TNotifyEvent handler) override;
};

}  // namespace nv
