// The install-relative folders of the engine's modules and the shared data.
#include "engine/installdirs.h"

#include <unistd.h>

#include <filesystem>

namespace nv::engine {

namespace {

// Both shared folders are derived from the running program's own file: ProgramFolder asks the
// system for it, and Beside appends a relative path fixed at build time, folds any ".." purely as
// text, and passes an empty answer on.
std::string Beside(const char* relative) {
    const std::string bin = ProgramFolder();
    if (bin.empty()) return {};
    return (std::filesystem::path(bin) / relative).lexically_normal().string();
}

}  // namespace

std::string ProgramFolder() {
    std::string file(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", file.data(), file.size());
    // readlink cuts a long path without an error, so a result filling all 4096 bytes counts as
    // failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= file.size()) return {};
    file.resize(static_cast<std::size_t>(n));
    if (file.front() != '/') return {};
    return std::filesystem::path(file).parent_path().string();
}

std::string DriverFolder() { return Beside(NORVELA_DRIVER_DIR_FROM_BIN); }

std::string SharedDataFolder() { return Beside(NORVELA_DATA_DIR_FROM_BIN); }

}  // namespace nv::engine
