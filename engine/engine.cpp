// The engine interface's shared pieces: the interface destructors, the
// lookup of "NAME=VALUE" parameter lines and the name helpers. Part of the engine base library.
#include "engine/engine.h"
#include "names.h"

#include <cctype>

namespace nv::engine {

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

namespace {

// The line's name part matches name; value receives the trimmed value.
bool Match(const std::string& line, const std::string& name, std::string* value) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    if (!SameName(Trim(line.substr(0, eq)), Trim(name))) return false;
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
