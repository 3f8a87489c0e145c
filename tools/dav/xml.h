// The XML of WebDAV on libxml2: the request bodies the client sends, and
// the multistatus answers it reads, with namespaces, without the network
// and without entities from outside the document.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace nv::dav {

// A property as the client reads it: its text, the hrefs inside it (a
// principal, a home set) and the names of its child elements (a resource
// type). Names are "namespace localname".
struct Property {
    std::string text;
    std::vector<std::string> hrefs;
    std::vector<std::string> children;
};

struct DavResponse {
    std::string href;
    int status = 0;                              // of the response itself, 0 when it has none
    std::map<std::string, Property> properties;  // those found (propstat 2xx)
};

struct Multistatus {
    std::vector<DavResponse> responses;
    std::string syncToken;
};

// Reads a multistatus answer; false when it is not one (or not XML).
bool ParseMultistatus(const std::string& body, Multistatus* out);

// text with &, < and > as entities, for a request body.
std::string XmlEscape(const std::string& text);

// The names of the properties the client asks for.
namespace prop {
inline constexpr const char* kResourceType = "DAV: resourcetype";
inline constexpr const char* kDisplayName = "DAV: displayname";
inline constexpr const char* kEtag = "DAV: getetag";
inline constexpr const char* kSyncToken = "DAV: sync-token";
inline constexpr const char* kPrincipal = "DAV: current-user-principal";
inline constexpr const char* kCtag = "http://calendarserver.org/ns/ getctag";
inline constexpr const char* kHomeSet = "urn:ietf:params:xml:ns:carddav addressbook-home-set";
inline constexpr const char* kAddressData = "urn:ietf:params:xml:ns:carddav address-data";
inline constexpr const char* kAddressBook = "urn:ietf:params:xml:ns:carddav addressbook";
inline constexpr const char* kCollection = "DAV: collection";
}  // namespace prop

}  // namespace nv::dav
