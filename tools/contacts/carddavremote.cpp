// CardDAV address books as the other side of a sync. Placeholder until the
// HTTP client lands: every open is refused.
#include "contacts/carddavremote.h"

namespace nv::contacts {

std::unique_ptr<Remote> OpenCardDav(const CardDavOptions& options, RemoteStatus* error) {
    *error = RemoteStatus::Error(RemoteStatus::Refused,
                                 "CardDAV is not built into this program: " + options.url);
    return nullptr;
}

}  // namespace nv::contacts
