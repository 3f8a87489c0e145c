// Loading the CardDAV module: only from the modules folder, never along the
// loader's search path, and only when its interface is this build's.
#include "contacts/carddavloader.h"

#include "engine/installdirs.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>

namespace nv::contacts {

std::string CardDavModule::InstalledPath() {
    const std::string folder = engine::DriverFolder();
    return folder.empty() ? std::string() : folder + "/" + kCardDavModuleFile;
}

CardDavModule::CardDavModule(const std::string& path) {
    const std::string reinstall = "install the package norvela-carddav of this release";
    if (path.empty() || path.front() != '/') {
        problem_ =
            "CardDAV support is not installed (the folder of the program's modules is "
            "unknown)";
        return;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        problem_ = "CardDAV support is not installed (no " + path +
                   "; it comes with the package norvela-carddav)";
        return;
    }
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        problem_ = "CardDAV support cannot be loaded (" + std::string(why ? why : path) + "); " +
                   reinstall;
        return;
    }
    auto entry = reinterpret_cast<CardDavEntryFunction>(::dlsym(module, kCardDavEntry));
    if (!entry) {
        problem_ = "CardDAV support cannot be loaded (" + path + " is not a CardDAV module of " +
                   "norvela-contacts); " + reinstall;
        return;
    }
    const char* own = nullptr;
    open_ = entry(NV_CARDDAV_INTERFACE, &own);
    if (!open_)
        problem_ = "CardDAV support cannot be loaded (" + path + " is " +
                   (own ? std::string(own) : std::string("of an unknown release")) +
                   ", this command needs " + NV_CARDDAV_INTERFACE + "); " + reinstall;
    // A module that was loaded stays so: code of it may still be running
    // (a Remote it made) when this object goes.
}

}  // namespace nv::contacts
