// Counting and cutting UTF-8 text by Unicode code points, for the size of
// text fields (which counts characters, not bytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nv::utf8 {

// Number of code points (a stray continuation byte counts as one).
std::size_t Length(std::string_view text);
// The first count code points of text.
std::string Left(std::string_view text, std::size_t count);
// Appends the UTF-8 form of a code point.
void Append(std::string& out, char32_t ch);

}  // namespace nv::utf8
