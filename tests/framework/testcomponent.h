// TThing: a plain component for the framework's tests, with one property
// of every kind a description can give, a reference property (Link), an
// event (OnFire) and a log of the framework's calls into it.
#pragma once

#include "core/component.h"

#include <string>
#include <vector>

namespace nv::test {

// What every TThing saw, in order ("Loaded:Thing1", ...). Cleared by tests.
std::vector<std::string>& Log();

class TThing : public TComponent {
public:
    explicit TThing(TComponent* owner) : TComponent(owner) {}
    ~TThing() override;
    const char* ClassName() const override { return "TThing"; }

    bool SetProperty(std::string_view name, const PropertyValue& value) override;
    bool IsReferenceProperty(std::string_view name) const override { return name == "Link"; }
    void SetReference(std::string_view name, TComponent* target) override;
    bool IsEventProperty(std::string_view name) const override { return name == "OnFire"; }
    void SetEvent(std::string_view, TNotifyEvent handler) override { onFire = std::move(handler); }
    void SetParentComponent(TComponent* p) override { parent = p; }
    void Loaded() override;

    std::string caption;
    std::int64_t count = 0;
    double ratio = 0;
    bool flag = false;
    std::string mode;
    std::vector<std::string> options;
    std::vector<std::string> lines;
    std::int64_t fontHeight = 0;
    TComponent* link = nullptr;
    TComponent* parent = nullptr;
    TNotifyEvent onFire;
    bool failLoaded = false;  // Loaded throws (set with FailLoaded = True)
};

// Registers TThing (and nothing else) in the class registry.
void RegisterTestClasses();

}  // namespace nv::test
