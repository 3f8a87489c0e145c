// Case and accent folding on GNU libunistring, with a fast way for ASCII.
// The library is opened on the first text that is not ASCII, not with the
// program: the window's start folds nothing, and a library loaded with it
// would cost every start its loading and a place in every symbol lookup.
#include "core/fold.h"

#include "core/text.h"

#include <dlfcn.h>
#include <unicase.h>
#include <unictype.h>
#include <uninorm.h>

#include <cstdlib>
#include <memory>

namespace nv {

namespace {

// What the fold takes from the library, found once; all null when it
// cannot be opened.
struct Unicode {
    decltype(&u8_casefold) casefold = nullptr;
    int (*decode)(ucs4_t*, const uint8_t*, std::size_t) = nullptr;  // u8_mbtouc
    decltype(&uc_is_general_category) isCategory = nullptr;
    const unicode_normalization_form* nfd = nullptr;
    const uc_general_category_t* marks = nullptr;

    bool Ready() const { return casefold && decode && isCategory && nfd && marks; }
};

const Unicode& Library() {
    static const Unicode unicode = [] {
        Unicode u;
        // Kept open for the rest of the process.
        void* lib = dlopen(NORVELA_UNISTRING_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return u;
        u.casefold = reinterpret_cast<decltype(u.casefold)>(dlsym(lib, "u8_casefold"));
        u.decode = reinterpret_cast<decltype(u.decode)>(dlsym(lib, "u8_mbtouc"));
        u.isCategory =
            reinterpret_cast<decltype(u.isCategory)>(dlsym(lib, "uc_is_general_category"));
        u.nfd = static_cast<const unicode_normalization_form*>(dlsym(lib, "uninorm_nfd"));
        u.marks = static_cast<const uc_general_category_t*>(dlsym(lib, "UC_CATEGORY_M"));
        return u;
    }();
    return unicode;
}

// Without stopping at the first byte that is not ASCII: a loop the
// compiler runs a word at a time, for the short texts of a contact.
bool IsAscii(std::string_view text) {
    unsigned char seen = 0;
    for (char c : text) seen |= static_cast<unsigned char>(c);
    return seen < 0x80;
}

}  // namespace

void FoldInto(std::string_view text, std::string& out) {
    out.clear();
    if (IsAscii(text)) {
        out.reserve(text.size());
        for (char c : text) out.push_back(AsciiLower(c));
        return;
    }
    const Unicode& unicode = Library();
    std::size_t length = 0;
    uint8_t* folded = unicode.Ready()
                          ? unicode.casefold(reinterpret_cast<const uint8_t*>(text.data()),
                                             text.size(), nullptr, unicode.nfd, nullptr, &length)
                          : nullptr;
    if (!folded) {
        // Not UTF-8, no memory, or no library: compared as it stands.
        out.assign(text);
        return;
    }
    std::unique_ptr<uint8_t, decltype(&std::free)> owned(folded, &std::free);
    const uint8_t* p = folded;
    const uint8_t* end = folded + length;
    while (p < end) {
        ucs4_t c = 0;
        const int n = unicode.decode(&c, p, static_cast<std::size_t>(end - p));
        if (n <= 0) break;
        if (!unicode.isCategory(c, *unicode.marks))
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
        p += n;
    }
}

std::string Fold(std::string_view text) {
    std::string out;
    FoldInto(text, out);
    return out;
}

namespace {

// Whether ASCII text holds needle once lowered, searched in place.
bool AsciiContains(std::string_view text, std::string_view needle) {
    if (text.size() < needle.size()) return false;
    const char first = needle.front();
    const std::size_t last = text.size() - needle.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (AsciiLower(text[i]) != first) continue;
        std::size_t k = 1;
        while (k < needle.size() && AsciiLower(text[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

}  // namespace

bool FoldedContains(std::string_view text, std::string_view needle, std::string& scratch) {
    if (needle.empty()) return true;
    // ASCII text, the common case, folds to itself in lower case, byte for
    // byte: searched in place, without a copy.
    if (IsAscii(text)) return AsciiContains(text, needle);
    // Else its ASCII beginning first (which also holds in text that is not
    // UTF-8, which the fold leaves as it stands), then the folded whole.
    std::size_t ascii = 0;
    while (static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
    if (AsciiContains(text.substr(0, ascii), needle)) return true;
    FoldInto(text, scratch);
    return scratch.find(needle) != std::string::npos;
}

}  // namespace nv
