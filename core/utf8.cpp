// UTF-8 code point counting and cutting, never splitting a character.
#include "core/utf8.h"

namespace nv::utf8 {

namespace {

// Bytes of the sequence that starts with lead (1 for a stray byte).
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // Each mask keeps the length bits and the zero bit after them: 0xC3 & 0xE0 is 0xC0, so two
    // bytes.
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// Stops early at the end of the text or at a byte that is no continuation, so a cut sequence still
// counts as one: E2 82 at the end gives 2, E2 41 gives 1. The result is at least 1, which lets the
// loops below end; at must lie inside text.
std::size_t Step(std::string_view text, std::size_t at) {
    std::size_t n = SequenceLength(static_cast<unsigned char>(text[at]));
    std::size_t i = 1;
    while (i < n && at + i < text.size() &&
           (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80)
        ++i;
    return i;
}

}  // namespace

std::size_t Length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += Step(text, at)) ++count;
    return count;
}

std::string Left(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    // A count beyond the text's length returns all of it.
    for (std::size_t n = 0; n < count && at < text.size(); ++n) at += Step(text, at);
    return std::string(text.substr(0, at));
}

void Append(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        // For U+00E9 the high bits give 0xC0 | 3 = C3 and the low six give 0x80 | 0x29 = A9.
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

}  // namespace nv::utf8
