// TThing: property setting and logging.
#include "testcomponent.h"

#include "core/exception.h"
#include "framework/app/classregistry.h"

namespace nv::test {

// Stores typed property values in plain fields, and appends reference binding, loading and
// destruction to one log shared by all instances, so a test can compare the order of calls across
// components. The log is a function-local static: entries pile up until a test clears it.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

TThing::~TThing() { Log().push_back("Destroyed:" + Name()); }

bool TThing::SetProperty(std::string_view name, const PropertyValue& v) {
    using K = PropertyValue::Kind;
    // Called before the field is written, so a value of the wrong kind throws and leaves the old
    // one; an Integer given for Ratio is refused, not converted.
    auto need = [&](K kind) {
        if (v.kind != kind) throw Exception("Invalid value for property " + std::string(name));
    };
    if (name == "Caption") {
        need(K::String);
        caption = v.text;
    } else if (name == "Count") {
        need(K::Integer);
        count = v.integer;
    } else if (name == "Ratio") {
        need(K::Float);
        ratio = v.real;
    } else if (name == "Flag") {
        need(K::Boolean);
        flag = v.boolean;
    } else if (name == "Mode") {
        need(K::Identifier);
        mode = v.text;
    } else if (name == "Options") {
        need(K::Set);
        options = v.items;
    } else if (name == "Lines") {
        need(K::StringList);
        lines = v.items;
    } else if (name == "Font.Height") {
        need(K::Integer);
        fontHeight = v.integer;
    } else if (name == "FailLoaded") {
        need(K::Boolean);
        failLoaded = v.boolean;
    } else {
        return TComponent::SetProperty(name, v);
    }
    return true;
}

void TThing::SetReference(std::string_view, TComponent* target) {
    // A null target clears the link and is logged as "Link:Thing1->null".
    link = target;
    Log().push_back("Link:" + Name() + "->" + (target ? target->Name() : std::string("null")));
}

void TThing::Loaded() {
    TComponent::Loaded();
    Log().push_back("Loaded:" + Name());
    // Thrown after the log entry, so a failing load still shows up in the log.
    if (failLoaded) throw Exception("Cannot open " + Name());
}

void RegisterTestClasses() {
    RegisterClass("TThing", [](TComponent* owner) -> TComponent* { return new TThing(owner); });
}

}  // namespace nv::test
