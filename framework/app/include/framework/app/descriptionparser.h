// ParseDescription: turns the text of a module description into a tree of
// DescriptionNode. The format:
//
//     # comment to end of line
//     Name : TClass {
//         Property = value          # also dotted: Font.Height = -11
//         Child : TOtherClass { ... }
//     }
//
// Values: integers (-11, $FF), floats (2.5), strings in double quotes with
// \" \\ \n \t \u{XXXX} escapes, True/False, identifiers (dotted too), sets
// [a, b] and string lists ("a", "b"). The caller owns the tree.
#pragma once

#include "framework/app/descriptionnode.h"

#include <memory>
#include <string>
#include <string_view>

namespace nv {

// source names the description in error messages (e.g. window/x.desc).
// Raises EReadError with the line on any syntax error.
std::unique_ptr<DescriptionNode> ParseDescription(std::string_view text, const std::string& source);

}  // namespace nv
