// A stored setting as a module description gives it: the value of one
// property, handed by the description reader to the component that owns it;
// StoredValue, the one reading of such a value as the kind its property
// takes; and the table of a class's stored properties.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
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

// The value as a description writes it: 454, 2.5, True, the text of a
// string or an identifier, [a, b], ("a", "b").
std::string PropertyText(const PropertyValue& value);

// One stored value read as its property takes it. A value of another kind
// raises Exception "Invalid value '<value>' for property <name>", the one
// wording of a bad stored value.
class StoredValue {
public:
    StoredValue(std::string_view property, const PropertyValue& value)
        : property_(property), value_(value) {}

    std::string_view Property() const { return property_; }
    const PropertyValue& Value() const { return value_; }

    bool Boolean() const;
    // An integer that fits an int.
    int Integer() const;
    std::int64_t Integer64() const;
    // An integer or a float.
    double Number() const;
    // A quoted string.
    const std::string& String() const;
    // A quoted string or an identifier.
    const std::string& Text() const;
    const std::string& Identifier() const;
    const std::vector<std::string>& StringList() const;
    // A set whose every item is one of names (in any case).
    const std::vector<std::string>& Set(std::initializer_list<const char*> names) const;
    // The place among names (in any case) of the identifier.
    int Choice(std::initializer_list<const char*> names) const;

    // Raises the wording for this value, or for one item of it.
    [[noreturn]] void Invalid() const;
    [[noreturn]] void Invalid(const std::string& item) const;

private:
    void Want(PropertyValue::Kind kind) const;

    std::string_view property_;
    const PropertyValue& value_;
};

// One stored property of class T: its name and how a value sets it. A
// class keeps its own in a table and sets a property with SetFromTable.
template <class T>
struct PropertySetter {
    const char* name;
    void (*set)(T& component, const StoredValue& value);
};

// Sets the property called name from the table's row of that name; false
// when the table has none (the caller then asks its base class).
template <class T, std::size_t N>
bool SetFromTable(const PropertySetter<T> (&table)[N], T& component, std::string_view name,
                  const PropertyValue& value) {
    for (const PropertySetter<T>& row : table) {
        if (name != row.name) continue;
        row.set(component, StoredValue(name, value));
        return true;
    }
    return false;
}

}  // namespace nv
