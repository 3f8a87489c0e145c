// Values, rows and column descriptions as the engine hands them across its
// interface. Text is UTF-8; dates and times travel as ISO text
// ("YYYY-MM-DD", "HH:MM:SS", "YYYY-MM-DD HH:MM:SS[.fff]").
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace nv::engine {

// Null, a 64-bit integer, a double or text.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
using Row = std::vector<Value>;  // one value per column, in column order

inline bool IsNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// The engine's data types of a column.
enum class FieldType {
    Unknown,
    String,     // variable-width text, width in characters
    FixedChar,  // fixed-width text
    Guid,
    SmallInt,
    Integer,
    Word,
    AutoInc,  // an integer key the database assigns
    LargeInt,
    Float,
    Currency,
    Boolean,
    Date,
    Time,
    DateTime,
    Blob,
    Memo,
};

struct ColumnDesc {
    std::string name;
    FieldType type = FieldType::Unknown;
    int width = 0;            // characters for text columns, else 0
    bool required = false;    // NOT NULL (never for a key the database assigns)
    bool hasDefault = false;  // the column has a default value
};

struct IndexDesc {
    std::string name;
    std::vector<std::string> fields;  // in key order
    bool primary = false;
    bool unique = false;
    bool descending = false;
    bool expression = false;  // an index on expressions, not plain columns
};

}  // namespace nv::engine
