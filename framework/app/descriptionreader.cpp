// TDescriptionReader: creation of components, properties, events and
// in-module references from a description tree.
#include "descriptionreader.h"

#include "core/component.h"
#include "core/exception.h"
#include "core/text.h"
#include "framework/app/classregistry.h"
#include "framework/app/module.h"
#include "framework/app/readerror.h"

namespace nv {

namespace {

// Walks a parsed description tree depth first and builds the module's components from it. A node's
// own properties are read before its children, so a child is created under a parent that is
// already set up. A reference may name a component that comes later in the tree, so references are
// queued in locals_ during the walk and bound by ResolveLocal once every component exists. Errors
// caught on the way are turned into read errors that carry the source and the line of the node or
// property.
struct LocalReference {
    TComponent* component;
    std::string property;
    std::string target;
    int line;
};

class Reader {
public:
    Reader(TModule& module, const std::string& source)
        : module_(module), root_(module.Self()), source_(source) {}

    TDescriptionReader::Result Run(const DescriptionNode& node) {
        if (node.className != root_->ClassName())
            ReadError(source_, node.line,
                      "the description is of class " + node.className + ", the module of class " +
                          root_->ClassName());
        NameComponent(root_, node.name, node.line);
        root_->SetLoading(true);
        result_.components.push_back(root_);
        ReadBody(root_, node);
        ResolveLocal();
        return std::move(result_);
    }

private:
    // The name is offered as the property "Name" first, so a class that handles that property sees
    // it; SetName is the fallback when the property is not known.
    void NameComponent(TComponent* c, const std::string& name, int line) {
        PropertyValue v;
        v.kind = PropertyValue::Kind::String;
        v.text = name;
        bool set = false;
        try {
            set = c->SetProperty("Name", v);
        } catch (const std::exception& e) {
            ReadError(source_, line, e.what());
        }
        if (!set) c->SetName(name);
    }

    void ReadBody(TComponent* c, const DescriptionNode& node) {
        for (const DescriptionNode::Property& p : node.properties) ReadProperty(c, p);
        for (const auto& child : node.children) ReadChild(c, *child);
    }

    void ReadChild(TComponent* parent, const DescriptionNode& node) {
        const ComponentFactory* factory = FindClass(node.className);
        if (!factory || !*factory)
            ReadError(source_, node.line, "unknown class '" + node.className + "'");
        if (SameText(node.name, root_->Name()) || root_->FindComponent(node.name))
            ReadError(source_, node.line, "a component named '" + node.name + "' already exists");
        TComponent* c = nullptr;
        try {
            c = (*factory)(root_);
        } catch (const std::exception& e) {
            ReadError(source_, node.line, e.what());
        }
        if (!c)
            ReadError(source_, node.line, "class '" + node.className + "' could not be created");
        if (c->Owner() != root_)
            ReadError(source_, node.line,
                      "class '" + node.className + "' did not take the module as owner");
        c->SetLoading(true);
        NameComponent(c, node.name, node.line);
        result_.components.push_back(c);
        try {
            c->SetParentComponent(parent);
        } catch (const std::exception& e) {
            ReadError(source_, node.line, e.what());
        }
        ReadBody(c, node);
    }

    void ReadProperty(TComponent* c, const DescriptionNode::Property& p) {
        const PropertyValue& v = p.value;
        if (c->IsEventProperty(p.name)) {
            if (v.kind != PropertyValue::Kind::Identifier || v.text.find('.') != std::string::npos)
                ReadError(source_, p.line, "the event " + p.name + " needs a method name");
            const TNotifyEvent* method = module_.FindMethod(v.text);
            if (!method)
                ReadError(source_, p.line, "unknown method '" + v.text + "' for " + p.name);
            Guard(p.line, [&] { c->SetEvent(p.name, *method); });
            return;
        }
        if (c->IsReferenceProperty(p.name)) {
            if (v.kind != PropertyValue::Kind::Identifier)
                ReadError(source_, p.line, "the property " + p.name + " needs a component name");
            locals_.push_back({c, p.name, v.text, p.line});
            return;
        }
        bool known = false;
        Guard(p.line, [&] { known = c->SetProperty(p.name, v); });
        if (!known)
            ReadError(source_, p.line, "unknown property '" + p.name + "' of " + c->ClassName());
    }

    // An EReadError already names its source and line, so it passes unchanged; wrapping it would
    // add them twice.
    template <class F>
    void Guard(int line, F&& f) {
        try {
            f();
        } catch (const EReadError&) {
            throw;
        } catch (const std::exception& e) {
            ReadError(source_, line, e.what());
        }
    }

    TComponent* FindLocal(const std::string& name) const {
        if (SameText(name, root_->Name())) return root_;
        return root_->FindComponent(name);
    }

    void ResolveLocal() {
        for (const LocalReference& r : locals_) {
            const std::size_t dot = r.target.find('.');
            std::string componentName = r.target;
            if (dot != std::string::npos) {
                std::string moduleName = r.target.substr(0, dot);
                componentName = r.target.substr(dot + 1);
                if (!SameText(moduleName, root_->Name())) {
                    result_.external.push_back(
                        {r.component, r.property, moduleName, componentName});
                    continue;
                }
            }
            TComponent* target = FindLocal(componentName);
            if (!target)
                ReadError(source_, r.line,
                          "unknown component '" + r.target + "' for " + r.property);
            Guard(r.line, [&] { r.component->SetReference(r.property, target); });
        }
    }

    TModule& module_;
    TComponent* root_;
    const std::string& source_;
    TDescriptionReader::Result result_;
    std::vector<LocalReference> locals_;
};

}  // namespace

TDescriptionReader::Result TDescriptionReader::Read(TModule& module, const DescriptionNode& root,
                                                    const std::string& source) {
    Reader reader(module, source);
    return reader.Run(root);
}

}  // namespace nv
