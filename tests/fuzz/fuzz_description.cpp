// Fuzz target: the module description parser. Whatever the text, it ends
// with a tree or EReadError.
#include "framework/app/descriptionparser.h"
#include "framework/app/readerror.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        nv::ParseDescription(std::string_view(reinterpret_cast<const char*>(data), size),
                             "fuzz.desc");
    } catch (const nv::EReadError&) {}
    return 0;
}
