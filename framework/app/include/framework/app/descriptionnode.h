// DescriptionNode: one component of a parsed module description — its name,
// its class, its stored properties and the components nested in it. The
// parser builds the tree; the reader turns it into components. A node owns
// its nested nodes.
#pragma once

#include "core/property.h"

#include <memory>
#include <string>
#include <vector>

namespace nv {

struct DescriptionNode {
    struct Property {
        std::string name;  // may be dotted: Font.Height
        PropertyValue value;
        int line = 0;
    };

    std::string name;
    std::string className;
    int line = 0;
    std::vector<Property> properties;                        // in stored order
    std::vector<std::unique_ptr<DescriptionNode>> children;  // in stored order
};

}  // namespace nv
