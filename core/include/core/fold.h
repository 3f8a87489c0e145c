// Text folded for a search that ignores case and accents: case folded,
// decomposed, and every combining mark left out ("Mário" and "MARIO" fold
// alike). One fold for every layer that compares what the user typed with
// stored text.
#pragma once

#include <string>
#include <string_view>

namespace nv {

std::string Fold(std::string_view text);
// Folds into out, reusing its storage, for loops over many values.
void FoldInto(std::string_view text, std::string& out);
// Whether text holds needle (folded already) once folded; scratch is the
// caller's storage for the folded text. Plain ASCII text is compared in
// place, without folding a copy.
bool FoldedContains(std::string_view text, std::string_view needle, std::string& scratch);

}  // namespace nv
