// TModule: what windows (TForm) and data modules (TDataModule) share as the
// program's modules: a stored description read when the application creates
// the module, event methods registered by name for the description to bind,
// the members bound by name after reading, OldCreateOrder and the OnCreate /
// OnDestroy events. A mix-in beside TComponent; the module owns nothing here
// beyond its method table.
#pragma once

#include "core/component.h"

#include <string>
#include <string_view>
#include <vector>

namespace nv {

class TModule {
public:
    // self: the module as a component (the object this mix-in is part of).
    explicit TModule(TComponent* self);
    virtual ~TModule();  // leaves the application's registry

    TModule(const TModule&) = delete;
    TModule& operator=(const TModule&) = delete;

    TComponent* Self() const { return self_; }
    virtual bool IsForm() const { return false; }

    // --- The stored description. --------------------------------------------
    // In place of a resource: the text itself, named source in messages.
    void SetDescriptionText(std::string source, std::string text);
    // The name used in messages: the resource path without ":/".
    std::string DescriptionName() const;
    // The text; raises EReadError when it cannot be read.
    std::string LoadDescription() const;

    // --- Event methods, bound by name from the description. -----------------
    void RegisterMethod(std::string name, TNotifyEvent method);
    const TNotifyEvent* FindMethod(std::string_view name) const;

    // --- Creation and destruction (driven by TApplication). -----------------
    bool OldCreateOrder() const { return oldCreateOrder_; }

    // True from the start of construction until its last step has run.
    bool Constructing() const { return constructing_; }
    void SetConstructing(bool v) { constructing_ = v; }

    // After the description is read: binds the members (use Bind). Raises
    // EReadError when one is missing or of another class.
    virtual void BindMembers() {}
    // After every component has finished loading (forms lay themselves out).
    virtual void ModuleLoaded() {}
    // Runs OnCreate; an exception escaping it goes to the application's
    // error report and is dropped.
    void DoCreate();
    // Runs OnDestroy once, before the module is deleted (the application
    // calls it at shutdown); an exception escaping it goes to the error report.
    void DoDestroy();

protected:
    // Leaves the application's registry and drops the module's pending
    // references; the module's destructor calls it before its components go.
    void LeaveApplication();
    void SetDescriptionResource(std::string resource) { resource_ = std::move(resource); }

    // Binds member to the module's component of that name.
    template <class T>
    void Bind(T*& member, std::string_view name) const {
        TComponent* found = BindLookup(name);
        member = dynamic_cast<T*>(found);
        if (!member) BindWrongClass(name, found);
    }

    // The module properties shared by forms and data modules: OldCreateOrder
    // and the events OnCreate, OnDestroy.
    bool SetModuleProperty(std::string_view name, const PropertyValue& value);
    static bool IsModuleEvent(std::string_view name);
    void SetModuleEvent(std::string_view name, TNotifyEvent handler);

private:
    TComponent* BindLookup(std::string_view name) const;
    [[noreturn]] void BindWrongClass(std::string_view name, TComponent* found) const;

    struct Method {
        std::string name;
        TNotifyEvent method;
    };

    TComponent* self_;
    std::string resource_;
    std::string text_;
    bool hasText_ = false;
    std::vector<Method> methods_;
    bool oldCreateOrder_ = false;
    bool constructing_ = false;
    bool destroyed_ = false;
    bool left_ = false;
    TNotifyEvent onCreate_;
    TNotifyEvent onDestroy_;
};

}  // namespace nv
