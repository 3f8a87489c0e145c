// The entry point of the CardDAV module (carddavmodule.h): the contacts
// command loads the module for a carddav: target and asks for its opener.
#include "contacts/carddavmodule.h"

#include <cstring>

extern "C" __attribute__((visibility("default"))) nv::contacts::OpenCardDavFunction NvCardDavModule(
    const char* wanted, const char** own) {
    if (own) *own = NV_CARDDAV_INTERFACE;
    if (!wanted || std::strcmp(wanted, NV_CARDDAV_INTERFACE) != 0) return nullptr;
    return &nv::contacts::OpenCardDav;
}
