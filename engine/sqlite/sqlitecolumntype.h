// The SQLite driver's reading of a column's declared type into the engine's
// column description. Owned by the SQLite driver.
#pragma once

#include "engine/value.h"

#include <string>

namespace nv::engine::sqlite {

// Type and width from a declared type such as "VARCHAR(30)" or "INTEGER".
// A rowid alias (INTEGER PRIMARY KEY) is an AutoInc key, never required.
ColumnDesc DescribeColumn(const std::string& name, const std::string& declaredType, bool notNull,
                          bool hasDefault, bool rowidAlias);

}  // namespace nv::engine::sqlite
