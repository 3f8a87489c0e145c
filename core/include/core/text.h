// The text helpers every layer shares: names compared without regard to
// (ASCII) case, trimming, and the wiping of secrets.
#pragma once

#include <string>
#include <string_view>

namespace nv {

// Whether a and b are the same name: component, field, alias, parameter,
// table and column names compare with ASCII letters in either case.
bool SameText(std::string_view a, std::string_view b);

// text without blanks at either end: spaces and the control characters
// (up to 0x20, and 0x7F), so that tabs and line ends go too.
std::string Trim(std::string_view text);

// Overwrites a secret's bytes, then empties it, so that no copy of a
// password lingers in memory the string lets go of.
void WipeSecret(std::string& secret);

}  // namespace nv
