// The mapping's small rules: which column a role feeds, Google's numbered
// columns, and splitting a full name.
#include "contacts/mapping.h"

#include "core/component.h"
#include "core/text.h"

#include <cctype>

namespace nv::contacts {

namespace {

// Turns a role into the column it feeds, a numbered header into its number, and a full name into
// first name and surname. The functions keep no state between calls. Callers recognise a miss by
// its value: kColumnCount, 0, or two empty strings.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

Column ColumnOf(Role role) {
    switch (role) {
    case Role::Email:
    case Role::GoogleEmail: return kEmail;
    case Role::Phone: return kTelefono;
    case Role::Mobile: return kTelefonino;
    case Role::Fax: return kFax;
    default: return kColumnCount;
    }
}

int GoogleSlot(std::string_view name, std::string_view kind, std::string_view part) {
    // "<kind> <N> - <part>", e.g. "Phone 2 - Value".
    if (name.size() <= kind.size() + 1 || !SameText(name.substr(0, kind.size()), kind) ||
        name[kind.size()] != ' ')
        return 0;
    std::size_t i = kind.size() + 1;
    int n = 0;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && n < 100000)
        n = n * 10 + (name[i++] - '0');
    if (n == 0) return 0;
    const std::string_view rest = name.substr(i);
    if (rest.size() != part.size() + 3 || rest.substr(0, 3) != " - " ||
        !SameText(rest.substr(3), part))
        return 0;
    return n;
}

namespace {

// The words of text joined by one space.
std::string Words(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !IsBlank(text[i])) ++i;
        if (i == start) break;
        if (!out.empty()) out.push_back(' ');
        out.append(text.substr(start, i - start));
    }
    return out;
}

// What follows a name after a comma without being a first name.
bool IsNameSuffix(std::string_view word) {
    std::string bare;
    for (char c : word)
        if (c != '.')
            bare.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    for (const char* s : {"jr", "sr", "ii", "iii", "iv", "phd", "md", "esq"})
        if (bare == s) return true;
    return false;
}

}  // namespace

void SplitFullName(std::string_view full, std::string* first, std::string* last) {
    first->clear();
    last->clear();
    // "Surname, First name", as address books sorted by surname write it.
    const std::size_t comma = full.find(',');
    if (comma != std::string_view::npos && full.find(',', comma + 1) == std::string_view::npos) {
        std::string before = Words(full.substr(0, comma));
        std::string after = Words(full.substr(comma + 1));
        if (!before.empty() && !after.empty() && !IsNameSuffix(after)) {
            *last = std::move(before);
            *first = std::move(after);
            return;
        }
        if (!before.empty() && !after.empty()) {
            // "Ugo Rota, Jr.": the suffix stays with the surname.
            SplitFullName(before, first, last);
            *last += ", " + after;
            return;
        }
        // A comma at either end only.
        if (before.empty() != after.empty()) {
            SplitFullName(before.empty() ? after : before, first, last);
            return;
        }
    }
    const std::string words = Words(full);
    const std::size_t space = words.rfind(' ');
    if (space == std::string::npos) {
        *last = words;
        return;
    }
    last->assign(words, space + 1, std::string::npos);
    first->assign(words, 0, space);
}

}  // namespace nv::contacts
