// TDescriptionReader: turns a parsed description into the components of a
// module. It names the module itself from the root, creates each nested
// component through the class registry (owned by the module, parented to
// the enclosing component), sets the stored properties, binds events to the
// module's registered methods and resolves references inside the module
// once the whole description is read. References to other modules
// ("Module.Component") are handed back to the caller, which owns their
// resolution.
#pragma once

#include "framework/app/descriptionnode.h"

#include <string>
#include <vector>

namespace nv {

class TComponent;
class TModule;

class TDescriptionReader {
public:
    struct ExternalReference {
        TComponent* component = nullptr;  // the referring component
        std::string property;
        std::string moduleName;
        std::string componentName;
    };

    struct Result {
        std::vector<TComponent*> components;  // root first, then in description order
        std::vector<ExternalReference> external;
    };

    // Raises EReadError ("source, line N: ...") for an unknown class,
    // property or method, a value that does not suit its property, or a
    // reference to a component of this module that does not exist.
    static Result Read(TModule& module, const DescriptionNode& root, const std::string& source);
};

}  // namespace nv
