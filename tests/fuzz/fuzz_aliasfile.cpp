// Fuzz target: the engine's alias-file parser. Whatever the text, parsing
// ends with aliases or a refusal naming a line; text that parses writes back
// as text that parses to the same aliases.
#include "aliasconfig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    nv::engine::AliasConfig config;
    const nv::engine::Status status = nv::engine::AliasConfig::Parse(text, "fuzz.ini", &config);
    if (!status.ok()) {
        if (status.entries().empty() || status.entries().front().context.rfind("fuzz.ini", 0) != 0)
            std::abort();  // a refusal that names no place
        return 0;
    }
    nv::engine::AliasConfig again;
    if (!nv::engine::AliasConfig::Parse(config.text(), "fuzz.ini", &again).ok()) std::abort();
    const auto first = config.aliases();
    const auto second = again.aliases();
    if (first.size() != second.size()) std::abort();
    for (std::size_t i = 0; i < first.size(); ++i)
        if (first[i].name != second[i].name || first[i].driverType != second[i].driverType ||
            first[i].params != second[i].params || !config.find(first[i].name))
            std::abort();
    return 0;
}
