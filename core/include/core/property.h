// A stored setting as a module description gives it: the value of one
// property, handed by the description reader to the component that owns it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nv {

struct PropertyValue {
    enum class Kind {
        Integer,     // 454, -11
        Float,       // 2.5
        String,      // " NORVELA -"
        Boolean,     // True, False
        Identifier,  // poDesigned, DataModule1.DataSource1, DataModuleCreate
        Set,         // [biSystemMenu, biMinimize]
        StringList,  // ("USER NAME=SYSDBA")
    };

    Kind kind = Kind::Integer;
    std::int64_t integer = 0;
    double real = 0;
    bool boolean = false;
    std::string text;                // String and Identifier
    std::vector<std::string> items;  // Set and StringList
};

}  // namespace nv
