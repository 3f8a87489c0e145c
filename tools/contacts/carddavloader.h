// The command's side of its CardDAV module (carddavmodule.h): finding the
// module in the modules folder, loading it and checking that it is of this
// build, then opening address books through it.
#pragma once

#include "contacts/carddavmodule.h"

#include <string>

namespace nv::contacts {

class CardDavModule {
public:
    // The installed module: the file beside the engine's driver modules.
    static std::string InstalledPath();

    // Loads the module at path (once per process; it stays loaded). When it
    // cannot, ok() is false and problem() says why for the user: the module
    // is missing, cannot be loaded, or is of another release.
    explicit CardDavModule(const std::string& path);

    bool ok() const { return open_ != nullptr; }
    const std::string& problem() const { return problem_; }

    // As OpenCardDav (carddavremote.h), through the module; only when ok().
    std::unique_ptr<Remote> open(const CardDavOptions& options, RemoteStatus* error) const {
        return open_(options, error);
    }

private:
    OpenCardDavFunction open_ = nullptr;
    std::string problem_;
};

}  // namespace nv::contacts
