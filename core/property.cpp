// StoredValue: the kinds a stored value may be read as, and the one wording
// of a value that does not suit its property.
#include "core/property.h"

#include "core/exception.h"
#include "core/text.h"

#include <limits>
#include <sstream>

namespace nv {

namespace {

// Hands a stored value out as the C++ type a property needs, or throws an exception naming the
// property and the value that does not suit it. The readers check the value's kind through Want
// before they touch the matching member. PropertyText renders a whole value for that message,
// while Set and Choice match names without regard to case, and Set reports just the item that
// failed. The text and list readers return references into value_, so a caller that keeps the
// result copies it.
std::string Joined(const std::vector<std::string>& items, bool quoted) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += ", ";
        text += quoted ? "\"" + item + "\"" : item;
    }
    return text;
}

}  // namespace

std::string PropertyText(const PropertyValue& value) {
    using K = PropertyValue::Kind;
    switch (value.kind) {
    case K::Integer: return std::to_string(value.integer);
    case K::Float: {
        std::ostringstream out;
        // Fifteen significant digits show 0.1 as 0.1, without the tail of its binary
        // approximation.
        out.precision(15);
        out << value.real;
        return out.str();
    }
    case K::Boolean: return value.boolean ? "True" : "False";
    case K::String:
    case K::Identifier: return value.text;
    case K::Set: return "[" + Joined(value.items, false) + "]";
    case K::StringList: return "(" + Joined(value.items, true) + ")";
    }
    return {};
}

void StoredValue::Invalid() const { Invalid(PropertyText(value_)); }

void StoredValue::Invalid(const std::string& item) const {
    throw Exception("Invalid value '" + item + "' for property " + std::string(property_));
}

void StoredValue::Want(PropertyValue::Kind kind) const {
    if (value_.kind != kind) Invalid();
}

bool StoredValue::Boolean() const {
    Want(PropertyValue::Kind::Boolean);
    return value_.boolean;
}

int StoredValue::Integer() const {
    Want(PropertyValue::Kind::Integer);
    if (value_.integer < std::numeric_limits<int>::min() ||
        value_.integer > std::numeric_limits<int>::max())
        Invalid();
    return static_cast<int>(value_.integer);
}

std::int64_t StoredValue::Integer64() const {
    Want(PropertyValue::Kind::Integer);
    return value_.integer;
}

double StoredValue::Number() const {
    // A whole number also suits a float property, so a stored 3 reads as 3.0.
    if (value_.kind == PropertyValue::Kind::Integer) return static_cast<double>(value_.integer);
    Want(PropertyValue::Kind::Float);
    return value_.real;
}

const std::string& StoredValue::String() const {
    Want(PropertyValue::Kind::String);
    return value_.text;
}

const std::string& StoredValue::Text() const {
    if (value_.kind != PropertyValue::Kind::Identifier) Want(PropertyValue::Kind::String);
    return value_.text;
}

const std::string& StoredValue::Identifier() const {
    Want(PropertyValue::Kind::Identifier);
    return value_.text;
}

const std::vector<std::string>& StoredValue::StringList() const {
    Want(PropertyValue::Kind::StringList);
    return value_.items;
}

const std::vector<std::string>& StoredValue::Set(std::initializer_list<const char*> names) const {
    Want(PropertyValue::Kind::Set);
    // The first item without a match is the one reported. An empty set passes, and items keep
    // their stored spelling and any duplicates.
    for (const std::string& item : value_.items) {
        bool known = false;
        for (const char* name : names) known = known || SameText(item, name);
        if (!known) Invalid(item);
    }
    return value_.items;
}

// The result is the position in names, so their order matters: for {"tiDirtyRead",
// "tiReadCommitted"} the identifier TIREADCOMMITTED gives 1.
int StoredValue::Choice(std::initializer_list<const char*> names) const {
    const std::string& text = Identifier();
    int at = 0;
    for (const char* name : names) {
        if (SameText(text, name)) return at;
        ++at;
    }
    Invalid();
}

}  // namespace nv
