// Reading, editing and writing the engine's alias file.
#include "aliasconfig.h"

#include "core/text.h"
#include "driverparams.h"
#include "privatefiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <unordered_set>

#include <fcntl.h>
#include <unistd.h>

namespace nv::engine {

namespace {

// An alias file holds a handful of aliases; anything this big is not one.
constexpr std::size_t kMaxFileSize = 1 << 20;

Status LineError(const std::string& file, int line, const std::string& what) {
    return Status::ConfigError(file + ", line " + std::to_string(line) + ": " + what);
}

// The file holds one entry a line, so a name or value with a line break in it would be read back
// as two entries. add refuses such text.
bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

Status FileError(const std::string& path, const std::string& what) {
    return Status::ConfigError(path + ": " + what);
}

// Closes a file descriptor when the scope ends.
struct FdCloser {
    // Must be an open descriptor, and one FdCloser alone may hold it: a copy would close the same
    // number a second time.
    int fd;
    ~FdCloser() { ::close(fd); }
};

}  // namespace

Status AliasConfig::Load(const std::string& path, AliasConfig* out) {
    *out = AliasConfig();
    // No path and no file both mean no aliases, not an error; callers that need the file to be
    // there must check for that themselves.
    if (path.empty()) return Status::OK();
    // Non-blocking, so that a FIFO in its place cannot hang the start; it
    // is refused below, like every file that is not a regular one.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return Status::OK();
        return FileError(path, std::strerror(errno));
    }
    FdCloser closer{fd};
    struct stat st {};
    // Asks about the open descriptor rather than the path, so the checks concern the very file
    // that is read below, even if the path is given to another one meanwhile.
    if (::fstat(fd, &st) != 0) return FileError(path, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return FileError(path, "not a regular file");
    const std::string tooBig = "larger than " + std::to_string(kMaxFileSize) + " bytes";
    if (st.st_size > static_cast<off_t>(kMaxFileSize)) return FileError(path, tooBig);
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal that interrupts the read is no failure; the read is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FileError(path, std::strerror(errno));
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > kMaxFileSize) return FileError(path, tooBig);  // it grew while read
    }
    // Filled apart from *out, which was emptied at the start, so a caller sees either the whole
    // file or no aliases, never a part.
    AliasConfig cfg;
    Status s = Parse(text, path, &cfg);
    if (!s.ok()) return s;
    // A relative file path is taken from the alias file's folder, whatever
    // the folder the program runs in.
    std::string folder = ParentFolder(path);
    // The folder is made absolute with the working directory: "conf" under /srv becomes /srv/conf,
    // and "." becomes /srv itself.
    if (folder.empty() || folder[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return FileError(path, std::strerror(errno));
        folder = folder == "." ? std::string(cwd) : std::string(cwd) + "/" + folder;
    }
    // Changes the parameters in info but not the section's lines. Since text() writes the lines, a
    // later save keeps the relative path as the user wrote it.
    for (Section& section : cfg.sections_) {
        const DriverParams* known = FindDriverParams(section.info.driverType);
        if (!known) continue;
        for (std::string& line : section.info.params) {
            // Parse builds each parameter as name=value, so the '=' is there. For a parameter
            // marked as a path, a value of a.db with the folder /srv/conf becomes /srv/conf/a.db;
            // an empty or absolute value stays.
            const std::size_t eq = line.find('=');
            const DriverParam* param = FindDriverParam(*known, line.substr(0, eq));
            const std::string value = line.substr(eq + 1);
            if (param && param->path && !value.empty() && value[0] != '/')
                line = line.substr(0, eq + 1) + folder + "/" + value;
        }
    }
    *out = std::move(cfg);
    return Status::OK();
}

Status AliasConfig::Parse(const std::string& text, const std::string& fileName, AliasConfig* out) {
    AliasConfig cfg;
    std::vector<int> headerLine;
    std::unordered_set<std::string> aliasNames;  // upper case
    std::unordered_set<std::string> keys;        // of the current alias, upper case
    std::vector<std::vector<std::pair<std::string, int>>> paramLines;  // per alias: name, line
    std::istringstream in(text);
    std::string raw;
    int n = 0;
    while (std::getline(in, raw)) {
        ++n;
        if (raw.find('\0') != std::string::npos) return LineError(fileName, n, "a NUL byte");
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
            if (!aliasNames.insert(Upper(name)).second)
                return LineError(fileName, n, "duplicate alias '" + name + "'");
            keys.clear();
            Section s;
            s.info.name = name;
            s.lines.push_back(raw);
            cfg.sections_.push_back(std::move(s));
            headerLine.push_back(n);
            paramLines.emplace_back();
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
        if (!keys.insert(Upper(name)).second)
            return LineError(fileName, n, "a second " + name + " in alias '" + s.info.name + "'");
        if (SameText(name, "DRIVER")) {
            if (value.empty()) return LineError(fileName, n, "an empty DRIVER");
            s.info.driverType = value;
        } else {
            s.info.params.push_back(name + "=" + value);
            paramLines.back().emplace_back(name, n);
        }
        s.lines.push_back(raw);
    }
    for (std::size_t i = 0; i < cfg.sections_.size(); ++i) {
        const AliasInfo& info = cfg.sections_[i].info;
        if (info.driverType.empty())
            return LineError(fileName, headerLine[i], "alias '" + info.name + "' has no DRIVER");
        const DriverParams* known = FindDriverParams(info.driverType);
        if (!known) continue;
        for (const auto& [name, line] : paramLines[i])
            if (!FindDriverParam(*known, name))
                return LineError(
                    fileName, line,
                    "the driver " + info.driverType + " has no parameter '" + name + "'");
    }
    *out = std::move(cfg);
    return Status::OK();
}

// Returns -1 when there is no such alias. The name asked for is trimmed, as the stored ones were
// when they were read or added.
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

// The pointer leads into sections_, so a later add or remove may leave it dangling. Null means no
// such alias.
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
    std::unordered_set<std::string> keys;
    for (const std::string& l : lines) {
        std::size_t eq = l.find('=');
        std::string key = Trim(l.substr(0, eq));
        if (eq != std::string::npos && SameText(key, "PASSWORD"))
            return Status::Error(code::PasswordInConfig, "PASSWORD");
        if (eq == std::string::npos || key.empty() || key[0] == '#' || key[0] == '[' ||
            HasLineBreak(l))
            return Status::Error(code::InvalidParameter, l);
        std::string value = Trim(l.substr(eq + 1));
        if (!keys.insert(Upper(key)).second)
            return Status::Error(code::InvalidParameter, "a second " + key);
        if (SameText(key, "DRIVER")) {
            if (value.empty()) return Status::Error(code::InvalidParameter, l);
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
    if (at < 0) return Status::UnknownAlias(Trim(name));
    sections_.erase(sections_.begin() + at);
    return Status::OK();
}

// Writes the kept lines, not info, so comments, spacing and order survive an edit. Each line gets
// a '\n', the last one too.
std::string AliasConfig::text() const {
    std::string out;
    for (const std::string& l : preamble_) out += l + "\n";
    for (const Section& s : sections_)
        for (const std::string& l : s.lines) out += l + "\n";
    return out;
}

Status AliasConfig::save(const std::string& path) const { return WritePrivateFile(path, text()); }

}  // namespace nv::engine
