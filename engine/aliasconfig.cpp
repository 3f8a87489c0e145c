// Reading, editing and writing the engine's alias file.
#include "aliasconfig.h"

#include "core/text.h"
#include "privatefiles.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace nv::engine {

namespace {

Status LineError(const std::string& file, int line, const std::string& what) {
    return Status::Error(code::ConfigError, file + ", line " + std::to_string(line) + ": " + what);
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

Status AliasConfig::Load(const std::string& path, AliasConfig* out) {
    *out = AliasConfig();
    if (path.empty()) return Status::OK();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return Status::OK();
        return Status::Error(code::ConfigError, path + ": " + std::strerror(errno));
    }
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return Status::Error(code::ConfigError, path + ": " + std::strerror(err));
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return Parse(text, path, out);
}

Status AliasConfig::Parse(const std::string& text, const std::string& fileName, AliasConfig* out) {
    AliasConfig cfg;
    std::vector<int> headerLine;
    std::istringstream in(text);
    std::string raw;
    int n = 0;
    while (std::getline(in, raw)) {
        ++n;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        if (n == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
        const std::string line = Trim(raw);
        std::vector<std::string>& keep =
            cfg.sections_.empty() ? cfg.preamble_ : cfg.sections_.back().lines;

        if (line.empty() || line[0] == '#') {
            keep.push_back(raw);
            continue;
        }
        if (line[0] == '[') {
            std::size_t close = line.find(']');
            if (close == std::string::npos) return LineError(fileName, n, "unterminated '['");
            if (close + 1 != line.size())
                return LineError(fileName, n, "text after the alias name");
            std::string name = Trim(line.substr(1, close - 1));
            if (name.empty()) return LineError(fileName, n, "empty alias name");
            if (cfg.indexOf(name) >= 0)
                return LineError(fileName, n, "duplicate alias '" + name + "'");
            Section s;
            s.info.name = name;
            s.lines.push_back(raw);
            cfg.sections_.push_back(std::move(s));
            headerLine.push_back(n);
            continue;
        }
        std::size_t eq = line.find('=');
        std::string name = Trim(line.substr(0, eq));
        if (eq != std::string::npos && SameText(name, "PASSWORD")) {
            // A malformed file like any other, so that the message names
            // the file and the line; the entry below says why.
            Status refused = LineError(fileName, n, "a PASSWORD line");
            refused.add(code::PasswordInConfig);
            return refused;
        }
        if (eq == std::string::npos) return LineError(fileName, n, "no '=' in the line");
        if (name.empty()) return LineError(fileName, n, "no name before '='");
        if (cfg.sections_.empty()) return LineError(fileName, n, "text before the first [alias]");
        std::string value = Trim(line.substr(eq + 1));
        Section& s = cfg.sections_.back();
        if (SameText(name, "DRIVER")) {
            if (!s.info.driverType.empty()) return LineError(fileName, n, "a second DRIVER");
            if (value.empty()) return LineError(fileName, n, "an empty DRIVER");
            s.info.driverType = value;
        } else {
            s.info.params.push_back(name + "=" + value);
        }
        s.lines.push_back(raw);
    }
    for (std::size_t i = 0; i < cfg.sections_.size(); ++i)
        if (cfg.sections_[i].info.driverType.empty())
            return LineError(fileName, headerLine[i],
                             "alias '" + cfg.sections_[i].info.name + "' has no DRIVER");
    *out = std::move(cfg);
    return Status::OK();
}

int AliasConfig::indexOf(const std::string& name) const {
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (SameText(sections_[i].info.name, Trim(name))) return static_cast<int>(i);
    return -1;
}

std::vector<AliasInfo> AliasConfig::aliases() const {
    std::vector<AliasInfo> out;
    for (const Section& s : sections_) out.push_back(s.info);
    return out;
}

const AliasInfo* AliasConfig::find(const std::string& name) const {
    int i = indexOf(name);
    return i < 0 ? nullptr : &sections_[static_cast<std::size_t>(i)].info;
}

Status AliasConfig::add(const std::string& name, const ParamList& lines, bool replace) {
    const std::string alias = Trim(name);
    if (alias.empty() || alias[0] == '#' || alias.find_first_of("[]") != std::string::npos ||
        HasLineBreak(alias))
        return Status::Error(code::InvalidParameter, "alias name '" + name + "'");
    Section s;
    s.info.name = alias;
    s.lines.push_back("[" + alias + "]");
    for (const std::string& l : lines) {
        std::size_t eq = l.find('=');
        std::string key = Trim(l.substr(0, eq));
        if (eq != std::string::npos && SameText(key, "PASSWORD"))
            return Status::Error(code::PasswordInConfig, "PASSWORD");
        if (eq == std::string::npos || key.empty() || key[0] == '#' || key[0] == '[' ||
            HasLineBreak(l))
            return Status::Error(code::InvalidParameter, l);
        std::string value = Trim(l.substr(eq + 1));
        if (SameText(key, "DRIVER")) {
            if (!s.info.driverType.empty() || value.empty())
                return Status::Error(code::InvalidParameter, l);
            s.info.driverType = value;
        } else {
            s.info.params.push_back(key + "=" + value);
        }
        s.lines.push_back(key + "=" + value);
    }
    if (s.info.driverType.empty()) return Status::Error(code::MissingParameter, "DRIVER");

    int at = indexOf(alias);
    if (at >= 0 && !replace) return Status::Error(code::AliasExists, alias);
    if (at >= 0) {
        sections_[static_cast<std::size_t>(at)] = std::move(s);
        return Status::OK();
    }
    const std::vector<std::string>& before = sections_.empty() ? preamble_ : sections_.back().lines;
    if (!before.empty() && !Trim(before.back()).empty()) s.lines.insert(s.lines.begin(), "");
    sections_.push_back(std::move(s));
    return Status::OK();
}

Status AliasConfig::remove(const std::string& name) {
    int at = indexOf(name);
    if (at < 0) return Status::Error(code::UnknownAlias, Trim(name));
    sections_.erase(sections_.begin() + at);
    return Status::OK();
}

std::string AliasConfig::text() const {
    std::string out;
    for (const std::string& l : preamble_) out += l + "\n";
    for (const Section& s : sections_)
        for (const std::string& l : s.lines) out += l + "\n";
    return out;
}

Status AliasConfig::save(const std::string& path) const { return WritePrivateFile(path, text()); }

}  // namespace nv::engine
