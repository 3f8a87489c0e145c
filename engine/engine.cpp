// The engine interface's shared pieces: the interface destructors and the
// lookup of "NAME=VALUE" parameter lines. Part of the engine base library.
#include "engine/engine.h"

#include "core/text.h"

namespace nv::engine {

namespace {

// The line's name part matches name; value receives the trimmed value.
bool Match(const std::string& line, const std::string& name, std::string* value) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    if (!SameText(Trim(line.substr(0, eq)), Trim(name))) return false;
    if (value) *value = Trim(line.substr(eq + 1));
    return true;
}

}  // namespace

std::string ParamValue(const ParamList& params, const std::string& name) {
    std::string value;
    for (const std::string& line : params)
        if (Match(line, name, &value)) return value;
    return {};
}

bool HasParam(const ParamList& params, const std::string& name) {
    for (const std::string& line : params)
        if (Match(line, name, nullptr)) return true;
    return false;
}

Cursor::~Cursor() = default;
Database::~Database() = default;
Driver::~Driver() = default;
Engine::~Engine() = default;

}  // namespace nv::engine
