// The engine's alias configuration: an INI-style file with one [ALIAS]
// section per alias and its NAME=VALUE parameter lines. Read by the engine
// at start, edited by the admin tool. Passwords are never kept in it.
#pragma once

#include "engine/engine.h"

#include <string>
#include <vector>

namespace nv::engine {

class AliasConfig {
public:
    // Reads the file; a missing file gives no aliases. ConfigError (or
    // PasswordInConfig) with "<file>, line <n>: <what>" when it is bad.
    static Status Load(const std::string& path, AliasConfig* out);
    // The same for text already read; fileName names it in errors.
    static Status Parse(const std::string& text, const std::string& fileName, AliasConfig* out);

    std::vector<AliasInfo> aliases() const;
    // The alias of that name, compared without regard to case, or null.
    const AliasInfo* find(const std::string& name) const;

    // Adds an alias from "NAME=VALUE" lines, one of them DRIVER, each name
    // once; replace allows an existing alias of that name to be replaced.
    // Whether its driver reads the names is the caller's to check (the
    // admin tool refuses names the driver does not read).
    Status add(const std::string& name, const ParamList& lines, bool replace);
    Status remove(const std::string& name);

    // The file's text: the lines as read, with the edits made since.
    std::string text() const;
    // Writes text() to path as an owner-only file.
    Status save(const std::string& path) const;

private:
    struct Section {
        AliasInfo info;
        std::vector<std::string> lines;  // as in the file, header first
    };
    int indexOf(const std::string& name) const;

    std::vector<std::string> preamble_;  // comments before the first section
    std::vector<Section> sections_;
};

}  // namespace nv::engine
