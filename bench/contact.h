// One contact's texts, one for each box of the window, as the benchmark
// writes them on both sides.
#pragma once

#include <array>
#include <string>

namespace nv::bench {

// The contact window's boxes, one for each text of a contact.
constexpr int kBoxCount = 6;

// NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX.
using ContactTexts = std::array<std::string, kBoxCount>;

inline const char* const kContactColumns[kBoxCount] = {"NOME",     "COGNOME",    "EMAIL",
                                                       "TELEFONO", "TELEFONINO", "FAX"};

// The contact that every Insert of the benchmark adds.
inline ContactTexts BenchContact() {
    return {"Oriana",       "Benassi",      "oriana.benassi@example.org",
            "011 555 0142", "333 555 0199", "011 555 0143"};
}

}  // namespace nv::bench
