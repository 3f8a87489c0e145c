// One contact's six texts, as the benchmark writes them on both sides.
#pragma once

#include <array>
#include <string>

namespace nv::bench {

// NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX.
using ContactTexts = std::array<std::string, 6>;

inline const char* const kContactColumns[6] = {"NOME", "COGNOME", "EMAIL",
                                               "TELEFONO", "TELEFONINO", "FAX"};

// The contact that every Insert of the benchmark adds.
inline ContactTexts BenchContact() {
    return {"Oriana", "Benassi", "oriana.benassi@example.org", "011 555 0142", "333 555 0199",
            "011 555 0143"};
}

}  // namespace nv::bench
