// The mapping's small rules: which column a role feeds, Google's numbered
// columns, and splitting a full name.
#include "contacts/mapping.h"

#include "core/component.h"
#include "core/text.h"

#include <cctype>
#include <vector>

namespace nv::contacts {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

Column ColumnOf(Role role) {
    switch (role) {
    case Role::Email: case Role::GoogleEmail: return kEmail;
    case Role::Phone: return kTelefono;
    case Role::Mobile: return kTelefonino;
    case Role::Fax: return kFax;
    default: return kColumnCount;
    }
}

int GoogleSlot(std::string_view name, std::string_view kind, std::string_view part) {
    // "<kind> <N> - <part>", e.g. "Phone 2 - Value".
    if (name.size() <= kind.size() + 1 || !SameText(name.substr(0, kind.size()), kind) || name[kind.size()] != ' ')
        return 0;
    std::size_t i = kind.size() + 1;
    int n = 0;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && n < 1000)
        n = n * 10 + (name[i++] - '0');
    if (n == 0) return 0;
    const std::string_view rest = name.substr(i);
    if (rest.size() != part.size() + 3 || rest.substr(0, 3) != " - " || !SameText(rest.substr(3), part)) return 0;
    return n;
}

void SplitFullName(std::string_view full, std::string* first, std::string* last) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < full.size()) {
        while (i < full.size() && IsBlank(full[i])) ++i;
        const std::size_t start = i;
        while (i < full.size() && !IsBlank(full[i])) ++i;
        if (i > start) words.push_back(full.substr(start, i - start));
    }
    first->clear();
    last->clear();
    if (words.empty()) return;
    last->assign(words.back());
    for (std::size_t k = 0; k + 1 < words.size(); ++k) {
        if (k) first->push_back(' ');
        first->append(words[k]);
    }
}

}  // namespace nv::contacts
