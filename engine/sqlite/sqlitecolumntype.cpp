// Declared SQLite column types read as engine column descriptions.
#include "sqlite/sqlitecolumntype.h"

#include <array>
#include <cctype>
#include <string_view>

namespace nv::engine::sqlite {

namespace {

// Turns a declared column type into an engine type and width. DescribeColumn splits the
// declaration into a base name and the first number in brackets, looks the name up in kTypes, and
// falls back on ByAffinity for names not listed there. "VARCHAR(30)" becomes the name VARCHAR and
// the width 30, while "DECIMAL(10,2)" is a Float whose 10 is dropped. The rowid alias is applied
// last and overrides the type found.
struct TypeName {
    std::string_view name;
    FieldType type;
    bool hasWidth;  // text whose width the declaration gives
};

// Declared names, upper case, with blanks collapsed to one.
constexpr std::array kTypes{
    TypeName{"VARCHAR", FieldType::String, true},
    TypeName{"NVARCHAR", FieldType::String, true},
    TypeName{"VARYING CHARACTER", FieldType::String, true},
    TypeName{"NATIVE CHARACTER", FieldType::String, true},
    TypeName{"CHARACTER VARYING", FieldType::String, true},
    TypeName{"TEXT", FieldType::String, true},
    TypeName{"CHAR", FieldType::FixedChar, true},
    TypeName{"CHARACTER", FieldType::FixedChar, true},
    TypeName{"NCHAR", FieldType::FixedChar, true},
    TypeName{"CLOB", FieldType::Memo, false},
    TypeName{"MEMO", FieldType::Memo, false},
    TypeName{"INTEGER", FieldType::Integer, false},
    TypeName{"INT", FieldType::Integer, false},
    TypeName{"MEDIUMINT", FieldType::Integer, false},
    TypeName{"SMALLINT", FieldType::SmallInt, false},
    TypeName{"TINYINT", FieldType::SmallInt, false},
    TypeName{"INT2", FieldType::SmallInt, false},
    TypeName{"BIGINT", FieldType::LargeInt, false},
    TypeName{"INT8", FieldType::LargeInt, false},
    TypeName{"UNSIGNED BIG INT", FieldType::LargeInt, false},
    TypeName{"REAL", FieldType::Float, false},
    TypeName{"FLOAT", FieldType::Float, false},
    TypeName{"DOUBLE", FieldType::Float, false},
    TypeName{"DOUBLE PRECISION", FieldType::Float, false},
    TypeName{"NUMERIC", FieldType::Float, false},
    TypeName{"DECIMAL", FieldType::Float, false},
    TypeName{"MONEY", FieldType::Currency, false},
    TypeName{"CURRENCY", FieldType::Currency, false},
    TypeName{"DATE", FieldType::Date, false},
    TypeName{"TIME", FieldType::Time, false},
    TypeName{"DATETIME", FieldType::DateTime, false},
    TypeName{"TIMESTAMP", FieldType::DateTime, false},
    TypeName{"BOOLEAN", FieldType::Boolean, false},
    TypeName{"BOOL", FieldType::Boolean, false},
    TypeName{"BLOB", FieldType::Blob, false},
    TypeName{"GUID", FieldType::Guid, false},
    TypeName{"UUID", FieldType::Guid, false},
};

// SQLite's own affinity rules, for declarations the table does not name.
FieldType ByAffinity(const std::string& t) {
    auto has = [&](const char* s) { return t.find(s) != std::string::npos; };
    // The order of the tests matters, as the first match wins: "FLOATING POINT" contains INT and
    // so is an Integer, just as SQLite itself treats it.
    if (has("INT")) return FieldType::Integer;
    if (has("CHAR") || has("CLOB") || has("TEXT")) return FieldType::String;
    if (has("BLOB")) return FieldType::Blob;
    if (has("REAL") || has("FLOA") || has("DOUB")) return FieldType::Float;
    // An empty name matches none of the tests above, so it must be caught before the numeric
    // default.
    if (t.empty()) return FieldType::String;  // untyped: SQLite keeps what it is given
    return FieldType::Float;                  // numeric affinity
}

}  // namespace

ColumnDesc DescribeColumn(const std::string& name, const std::string& declaredType, bool notNull,
                          bool hasDefault, bool rowidAlias) {
    ColumnDesc c;
    c.name = name;
    c.hasDefault = hasDefault;
    // SQLite fills in a rowid alias by itself when an insert gives no value, so NOT NULL asks
    // nothing of the user there.
    c.required = notNull && !rowidAlias;

    // Upper-case base name with single blanks, and the first number in
    // brackets, if any.
    std::string base;
    std::string width;
    bool inBrackets = false, widthDone = false;
    for (char ch : declaredType) {
        // The ctype functions are undefined for negative values, which a plain char can hold for
        // non-ASCII text.
        unsigned char u = static_cast<unsigned char>(ch);
        if (inBrackets) {
            if (ch == ')') {
                inBrackets = false;
                widthDone = true;
            } else if (std::isdigit(u) && !widthDone) {
                width += ch;
            } else if (!std::isspace(u)) {
                // A sign ends the number as well, so "(-5)" leaves the width empty.
                widthDone = true;  // "(10,2)": only the first number
            }
        } else if (ch == '(') {
            inBrackets = true;
        } else if (std::isspace(u)) {
            // Leading blanks are dropped and a run of them becomes one, to match the spelling in
            // kTypes. Text after the brackets still counts: "INT(11) UNSIGNED" gives "INT
            // UNSIGNED", which is not listed and becomes Integer by affinity.
            if (!base.empty() && base.back() != ' ') base += ' ';
        } else {
            base += static_cast<char>(std::toupper(u));
        }
    }
    while (!base.empty() && base.back() == ' ') base.pop_back();

    // Unknown marks "not found" below; no entry of kTypes may use it, or its match would be
    // overruled by affinity.
    c.type = FieldType::Unknown;
    bool hasWidth = false;
    for (const TypeName& t : kTypes) {
        if (t.name == base) {
            c.type = t.type;
            hasWidth = t.hasWidth;
            break;
        }
    }
    if (c.type == FieldType::Unknown) {
        c.type = ByAffinity(base);
        // Unlisted text types keep their width too: "VARCHAR2(20)" contains CHAR, so it is a
        // String of width 20.
        hasWidth = c.type == FieldType::String;
    }
    // At most nine digits, so the largest value, 999999999, fits an int and stoi cannot throw. A
    // longer number leaves the width at its default, as a missing one does.
    if (hasWidth && !width.empty() && width.size() < 10) c.width = std::stoi(width);
    if (rowidAlias) c.type = FieldType::AutoInc;
    return c;
}

}  // namespace nv::engine::sqlite
