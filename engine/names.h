// Text helpers shared by the engine and its drivers: alias, parameter,
// table and column names compare without regard to (ASCII) case.
#pragma once

#include <string>

namespace nv::engine {

bool SameName(const std::string& a, const std::string& b);
// s without blanks and control characters at either end.
std::string Trim(const std::string& s);

}  // namespace nv::engine
