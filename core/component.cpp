// TComponent: ownership, lookup by name and the links that tell a component
// when another one it refers to goes away.
#include "core/component.h"

#include "core/exception.h"
#include "core/text.h"

#include <algorithm>

namespace nv {

// Keeps two kinds of link between components: ownership, a tree in which an owner deletes its
// children, and free notifications, which are mutual. The constructor joins the owner's list and
// the destructor undoes both kinds, notifying linked components before deleting owned ones. The
// remaining virtual methods are defaults that accept little or do nothing, for derived classes to
// override.
TComponent::TComponent(TComponent* owner) {
    if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Tell everyone who asked, then drop the links both ways.
    std::vector<TComponent*> notifies = std::move(freeNotifies_);
    // The list was moved out first because RemoveFreeNotification edits freeNotifies_ and would
    // upset this loop. Derived destructors have already run, so a receiver should use the pointer
    // only to recognise which component is going.
    for (TComponent* other : notifies) {
        other->RemoveFreeNotification(this);
        other->Notification(this, TOperation::opRemove);
    }
    // Owned components go last created first.
    while (!components_.empty()) {
        TComponent* child = components_.back();
        components_.pop_back();
        // With its owner cleared, the child's destructor does not call back into RemoveComponent.
        child->owner_ = nullptr;
        delete child;
    }
    if (owner_) owner_->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(std::string_view name) const {
    // Unnamed components hold an empty name, so an empty search would otherwise match the first of
    // them.
    if (name.empty()) return nullptr;
    for (TComponent* c : components_)
        if (SameText(c->Name(), name)) return c;
    return nullptr;
}

bool TComponent::SetProperty(std::string_view name, const PropertyValue& value) {
    if (name == "Name" && value.kind == PropertyValue::Kind::String) {
        SetName(value.text);
        return true;
    }
    return false;
}

bool TComponent::IsReferenceProperty(std::string_view) const { return false; }
void TComponent::SetReference(std::string_view, TComponent*) {}
bool TComponent::IsEventProperty(std::string_view) const { return false; }
void TComponent::SetEvent(std::string_view, TNotifyEvent) {}
void TComponent::SetParentComponent(TComponent*) {}
// An override that does not call this leaves IsLoading true until SetLoading(false).
void TComponent::Loaded() { loading_ = false; }

void TComponent::FreeNotification(TComponent* other) {
    if (!other || other == this) return;
    // Each direction is checked separately, so repeated requests leave one entry per side and one
    // notification.
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end())
        freeNotifies_.push_back(other);
    if (std::find(other->freeNotifies_.begin(), other->freeNotifies_.end(), this) ==
        other->freeNotifies_.end())
        other->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
    if (!other) return;
    freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), other),
                        freeNotifies_.end());
    other->freeNotifies_.erase(
        std::remove(other->freeNotifies_.begin(), other->freeNotifies_.end(), this),
        other->freeNotifies_.end());
}

void TComponent::Notification(TComponent*, TOperation) {}

__attribute__((noinline)) void WrongReference(const TComponent& owner, std::string_view property,
                                              const TComponent& target, const char* what) {
    Exception error(std::string(property) + " of " + owner.Name() + ": " + target.Name() +
                    " is not " + what);
    error.SetRaiseAddress(__builtin_return_address(0));
    throw error;
}

void TComponent::InsertComponent(TComponent* child) {
    child->owner_ = this;
    components_.push_back(child);
}

void TComponent::RemoveComponent(TComponent* child) {
    // Once off the list, a child deleted on its own is not deleted again by its owner.
    components_.erase(std::remove(components_.begin(), components_.end(), child),
                      components_.end());
    child->owner_ = nullptr;
}

}  // namespace nv
