// Text helpers of the contacts command: matching without regard to case
// and accents, the keys that tell probable duplicates, UTF-8 checks,
// display widths, counts written for people, and text made safe to show
// on a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nv::contacts {

// The phone number with spaces, dashes, dots and brackets removed and a
// leading "+" or "00" dropped.
std::string PhoneKey(std::string_view number);

// text without the blanks (spaces and tabs) at either end, which no value
// of a card or record means to hold; line breaks stay.
std::string TrimBlanks(std::string_view text);

// Whether text is valid UTF-8 (and holds no NUL byte).
bool ValidUtf8(std::string_view text);
// Characters (code points) in valid UTF-8 text.
std::size_t CharCount(std::string_view text);
// Columns that text takes on a terminal.
std::size_t DisplayWidth(std::string_view text);

// text as it may be shown on a terminal or in a message, on one line and
// unable to steer the terminal: backslash, tab and line breaks as \\, \t,
// \n and \r, other control characters (C0, DEL, C1), the bidirectional
// embeddings, overrides and isolates and the line and paragraph
// separators as \xHH or \uHHHH, and bytes that are not UTF-8 as \xHH.
void AppendShown(std::string_view text, std::string* out);
std::string Shown(std::string_view text);

// 1204 -> "1,204".
std::string Thousands(unsigned long long n);

}  // namespace nv::contacts
