// TModule: description source, method table, member binding and the
// OnCreate/OnDestroy events of a module.
#include "framework/app/module.h"

#include "core/text.h"
#include "framework/app/application.h"
#include "framework/app/readerror.h"

#include <QFile>

namespace nv {

// Supplies a module's description text, keeps its event methods by name, finds the components its
// members bind to and runs its two events. DoCreate and DoDestroy run whatever SetModuleEvent
// stored and do nothing without a handler. A failed lookup or load ends in ReadError, which
// throws, while an error from a handler goes to the application object when there is one.
TModule::TModule(TComponent* self) : self_(self) {}

TModule::~TModule() { LeaveApplication(); }

void TModule::LeaveApplication() {
    // A derived destructor may call this before ~TModule does; the flag lets only the first call
    // reach the registry.
    if (left_) return;
    left_ = true;
    if (Application) Application->ModuleDestroyed(this);
}

void TModule::SetDescriptionText(std::string source, std::string text) {
    resource_ = std::move(source);
    text_ = std::move(text);
    hasText_ = true;
}

std::string TModule::DescriptionName() const {
    // ":/window/x.desc" becomes "window/x.desc"; a name without the prefix passes unchanged.
    if (resource_.rfind(":/", 0) == 0) return resource_.substr(2);
    return resource_;
}

std::string TModule::LoadDescription() const {
    if (hasText_) return text_;
    if (resource_.empty()) ReadError(self_->ClassName(), 0, "the module names no description");
    QFile file(QString::fromStdString(resource_));
    if (!file.open(QIODevice::ReadOnly))
        ReadError(DescriptionName(), 0, "the description cannot be read");
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void TModule::RegisterMethod(std::string name, TNotifyEvent method) {
    for (Method& m : methods_) {
        // Names match without regard to case, so registering one again replaces its method and
        // keeps a single entry.
        if (SameText(m.name, name)) {
            m.method = std::move(method);
            return;
        }
    }
    methods_.push_back({std::move(name), std::move(method)});
}

// The pointer leads into methods_; a later RegisterMethod may move the entries and leave it
// dangling.
const TNotifyEvent* TModule::FindMethod(std::string_view name) const {
    for (const Method& m : methods_)
        if (SameText(m.name, name)) return &m.method;
    return nullptr;
}

void TModule::DoCreate() {
    if (!onCreate_) return;
    try {
        onCreate_(self_);
    } catch (...) {
        // With no application object to report to, the caller gets the exception; DoDestroy drops
        // it instead.
        if (!Application) throw;
        Application->HandleException(self_);
    }
}

void TModule::DoDestroy() {
    if (destroyed_) return;
    // Set before the handler runs, so a handler that leads back here does not run twice.
    destroyed_ = true;
    if (!onDestroy_) return;
    try {
        onDestroy_(self_);
    } catch (...) {
        if (Application) Application->HandleException(self_);
    }
}

bool TModule::SetModuleProperty(std::string_view name, const PropertyValue& value) {
    if (name != "OldCreateOrder") return false;
    oldCreateOrder_ = StoredValue(name, value).Boolean();
    return true;
}

bool TModule::IsModuleEvent(std::string_view name) {
    return name == "OnCreate" || name == "OnDestroy";
}

void TModule::SetModuleEvent(std::string_view name, TNotifyEvent handler) {
    if (name == "OnCreate")
        onCreate_ = std::move(handler);
    else if (name == "OnDestroy")
        onDestroy_ = std::move(handler);
}

TComponent* TModule::BindLookup(std::string_view name) const {
    TComponent* found = self_->FindComponent(name);
    if (!found)
        ReadError(DescriptionName(), 0,
                  "the module " + self_->Name() + " has no component '" + std::string(name) + "'");
    return found;
}

void TModule::BindWrongClass(std::string_view name, TComponent* found) const {
    ReadError(DescriptionName(), 0,
              "component '" + std::string(name) + "' of " + self_->Name() + " is a " +
                  found->ClassName() + ", not of the class its member expects");
}

}  // namespace nv
