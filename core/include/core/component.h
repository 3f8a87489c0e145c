// TComponent: the base of every named part of a module (tables, fields, data
// sources, controls, the modules themselves). A component owns the
// components created with it as owner and destroys them, last created first.
#pragma once

#include "core/property.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nv {

class TComponent;
[[noreturn]] void WrongReference(const TComponent& owner, std::string_view property,
                                 const TComponent& target, const char* what);

// A handler bound by name from a description, e.g. OnCreate = DataModuleCreate.
// The argument is the component that raises the event (a dataset, a module).
using TNotifyEvent = std::function<void(TComponent* sender)>;

enum class TOperation { opInsert, opRemove };

class TComponent {
public:
    // The owner, if any, takes ownership at once.
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    virtual const char* ClassName() const = 0;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    TComponent* Owner() const { return owner_; }
    // Owned components in creation order.
    const std::vector<TComponent*>& Components() const { return components_; }
    // Case-insensitive search among the owned components.
    TComponent* FindComponent(std::string_view name) const;

    // --- Stored settings, used by the description reader. -----------------
    // Sets a plain property. Returns false when the class has no such
    // property; throws Exception when the value does not suit it.
    virtual bool SetProperty(std::string_view name, const PropertyValue& value);
    // True when the property names another component (resolved later).
    virtual bool IsReferenceProperty(std::string_view name) const;
    // Binds a reference property; target may be null (a lost link).
    virtual void SetReference(std::string_view name, TComponent* target);
    // True when the property binds an event handler by method name.
    virtual bool IsEventProperty(std::string_view name) const;
    virtual void SetEvent(std::string_view name, TNotifyEvent handler);
    // The component that contains this one in the description (a form for
    // its controls, a table for its fields). Default: ignored.
    virtual void SetParentComponent(TComponent* parent);

    // Called once the whole description is read and references are bound,
    // in description order. A component stored as open or connected opens
    // here; an exception fails the module's construction.
    virtual void Loaded();
    bool IsLoading() const { return loading_; }
    void SetLoading(bool loading) { loading_ = loading; }

    // --- Lifetime links between components. ---------------------------------
    // Asks to be told (Notification opRemove) when other is destroyed. The
    // link goes both ways: each of the two is told when the other goes.
    void FreeNotification(TComponent* other);
    // Drops the link both ways, so that neither keeps a pointer to the other.
    void RemoveFreeNotification(TComponent* other);

protected:
    virtual void Notification(TComponent* component, TOperation operation);

private:
    void InsertComponent(TComponent* child);
    void RemoveComponent(TComponent* child);

    std::string name_;
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;    // owned, creation order
    std::vector<TComponent*> freeNotifies_;  // told when this one goes
    bool loading_ = false;
};

// The target of a reference property as a T (null stays null): the one
// check of a reference's class, raising "<property> of <owner>: <target>
// is not <what>" for a component of another class.
template <class T>
T* ReferenceAs(const TComponent& owner, std::string_view property, TComponent* target,
               const char* what) {
    auto* typed = dynamic_cast<T*>(target);
    if (target && !typed) WrongReference(owner, property, *target, what);
    return typed;
}

}  // namespace nv
