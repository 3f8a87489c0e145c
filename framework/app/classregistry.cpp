// The class registry: a list of class names and their factories.
#include "framework/app/classregistry.h"

#include "core/text.h"

#include <utility>
#include <vector>

namespace nv {

namespace {

// Keeps one process-wide list of class names and factories, searched from the front with SameText,
// so registering a name again replaces its factory instead of adding a second entry.
struct Entry {
    std::string name;
    ComponentFactory factory;
};

std::vector<Entry>& Entries() {
    static std::vector<Entry> entries;
    return entries;
}

}  // namespace

void RegisterClass(std::string className, ComponentFactory factory) {
    for (Entry& e : Entries()) {
        if (SameText(e.name, className)) {
            e.factory = std::move(factory);
            return;
        }
    }
    Entries().push_back({std::move(className), std::move(factory)});
}

// The pointer refers into the vector, so a later registration that adds a name can invalidate it.
const ComponentFactory* FindClass(std::string_view className) {
    for (const Entry& e : Entries())
        if (SameText(e.name, className)) return &e.factory;
    return nullptr;
}

}  // namespace nv
