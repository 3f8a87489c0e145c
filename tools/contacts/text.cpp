// Keys, UTF-8 checks and widths on GNU libunistring.
#include "contacts/text.h"

#include "core/utf8.h"

#include <unistr.h>
#include <uniwidth.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace nv::contacts {

namespace {

// Empty text counts as ASCII. The cast matters where char is signed, since bytes from 0x80 up
// would then be negative and pass the test.
bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string TrimBlanks(std::string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
    return std::string(text.substr(a, b - a));
}

std::string PhoneKey(std::string_view number) {
    std::string out;
    for (char c : number) {
        if (c == ' ' || c == '-' || c == '.' || c == '(' || c == ')' || c == '[' || c == ']' ||
            c == '/' || c == '\t')
            continue;
        out.push_back(c);
    }
    if (out.rfind('+', 0) == 0)
        out.erase(0, 1);
    else if (out.rfind("00", 0) == 0)
        out.erase(0, 2);
    return out;
}

bool ValidUtf8(std::string_view text) {
    // NUL is both ASCII and valid UTF-8, so neither test below would refuse it.
    if (text.find('\0') != std::string_view::npos) return false;
    if (IsAscii(text)) return true;
    return u8_check(reinterpret_cast<const uint8_t*>(text.data()), text.size()) == nullptr;
}

std::size_t CharCount(std::string_view text) { return utf8::Length(text); }

std::size_t DisplayWidth(std::string_view text) {
    if (IsAscii(text)) return text.size();
    const int w = u8_width(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "UTF-8");
    return w < 0 ? CharCount(text) : static_cast<std::size_t>(w);
}

namespace {

// Code points above ASCII that change what a terminal shows: C1 controls,
// the Arabic letter mark, the bidirectional marks, embeddings, overrides
// and isolates, and the line and paragraph separators.
bool SteersTerminal(ucs4_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendCode(const char* format, unsigned value, std::string* out) {
    char buf[12];
    std::snprintf(buf, sizeof buf, format, value);
    *out += buf;
}

}  // namespace

void AppendShown(std::string_view text, std::string* out) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    while (p < end) {
        const uint8_t b = *p;
        if (b < 0x80) {
            switch (b) {
            case '\\': *out += "\\\\"; break;
            case '\t': *out += "\\t"; break;
            case '\n': *out += "\\n"; break;
            case '\r': *out += "\\r"; break;
            default:
                if (b < 0x20 || b == 0x7F)
                    AppendCode("\\x%02x", b, out);
                else
                    out->push_back(static_cast<char>(b));
            }
            ++p;
            continue;
        }
        ucs4_t c = 0;
        const int n = u8_mbtoucr(&c, p, static_cast<std::size_t>(end - p));
        if (n <= 0) {
            AppendCode("\\x%02x", b, out);
            ++p;
        } else if (SteersTerminal(c)) {
            AppendCode("\\u%04x", c, out);
            p += n;
        } else {
            out->append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
            p += n;
        }
    }
}

std::string Shown(std::string_view text) {
    std::string out;
    AppendShown(text, &out);
    return out;
}

std::string Thousands(unsigned long long n) {
    std::string digits = std::to_string(n);
    std::string out;
    // The leading group takes what is left over from groups of three: 1204 has four digits, so
    // first is 1 and the loop adds ",204"; 123456 has six, so first is 3.
    const std::size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits, 0, first);
    for (std::size_t i = first; i < digits.size(); i += 3) {
        out.push_back(',');
        out.append(digits, i, 3);
    }
    return out;
}

}  // namespace nv::contacts
