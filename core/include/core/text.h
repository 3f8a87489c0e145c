// The text helpers every layer shares: names compared without regard to
// (ASCII) case, upper-casing names, trimming, and the care of secrets (wiping them, and keeping
// the memory that holds them in the process).
#pragma once

#include <string>
#include <string_view>

namespace nv {

// Whether a and b are the same name: component, field, alias, parameter,
// table and column names compare with ASCII letters in either case.
bool SameText(std::string_view a, std::string_view b);

// An ASCII letter in lower case; every other byte as it is.
inline char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// text with its ASCII letters in upper case, other bytes as they are: for
// names and keywords that compare in either case ("read only", "utf-8").
std::string Upper(std::string_view text);

// text without blanks at either end: spaces and the control characters
// (up to 0x20, and 0x7F), so that tabs and line ends go too.
std::string Trim(std::string_view text);

// Overwrites a secret's bytes, then empties it, so that no copy of a
// password lingers in memory the string lets go of.
void WipeSecret(std::string& secret);

// Called before a password enters memory: from then until the process ends
// it is not dumpable (no core file, and no other process of the same user
// may attach to it or read its memory), so that no copy of the password,
// ours or one inside a library, can leave the process. Every later call
// does nothing more.
void KeepSecretsIn();

}  // namespace nv
