// The class registry: how the description reader makes a component from the
// class name a description gives. Each class registers a factory that builds
// it with the module as owner. Process-wide; the registry owns the factories.
#pragma once

#include "core/component.h"

#include <functional>
#include <string>
#include <string_view>

namespace nv {

using ComponentFactory = std::function<TComponent*(TComponent* owner)>;

// Registers (or replaces) the factory for a class name.
void RegisterClass(std::string className, ComponentFactory factory);
// The factory for a class name (compared without regard to case), or null.
const ComponentFactory* FindClass(std::string_view className);

}  // namespace nv
