// The CardDAV requests of a sync: discovery, the state of a collection,
// sync-collection, the listing by PROPFIND, addressbook-multiget, and the
// conditional PUT and DELETE.
#include "dav/client.h"

#include "errors.h"
#include "http.h"
#include "xml.h"

#include <cstdint>
#include <map>

namespace nv::dav {

namespace {

constexpr std::size_t kMultigetBatch = 200;

const char* const kXmlHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
const char* const kNamespaces =
    " xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\""
    " xmlns:cs=\"http://calendarserver.org/ns/\"";

std::string Propfind(const std::string& props) {
    return std::string(kXmlHead) + "<d:propfind" + kNamespaces + "><d:prop>" + props +
           "</d:prop></d:propfind>";
}

bool HasChild(const DavResponse& r, const char* property, const char* child) {
    const auto it = r.properties.find(property);
    if (it == r.properties.end()) return false;
    for (const std::string& c : it->second.children)
        if (c == child) return true;
    return false;
}

std::string TextOf(const DavResponse& r, const char* property) {
    const auto it = r.properties.find(property);
    return it == r.properties.end() ? std::string() : it->second.text;
}

std::string FirstHref(const DavResponse& r, const char* property) {
    const auto it = r.properties.find(property);
    return it == r.properties.end() || it->second.hrefs.empty() ? std::string()
                                                                : it->second.hrefs.front();
}

// A card read through XML has had its line ends made "\n" by the parser
// unless the server wrote its carriage returns as character references;
// vCards end their lines with "\r\n", so those are put back.
std::string CardText(std::string text) {
    if (text.find('\r') != std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool PlainName(const std::string& name) {
    if (name.empty() || name.size() > 80 || name[0] == '.') return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.'))
            return false;
    return true;
}

std::string HashName(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    static const char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) out[i] = kHex[h & 15];
    return out;
}

}  // namespace

std::string NewCardHref(const std::string& collection, const std::string& uid) {
    std::string path = PathOf(collection);
    if (path.empty() || path.back() != '/') path += '/';
    std::string name = uid;
    if (name.size() > 9 && name.compare(0, 9, "urn:uuid:") == 0) name = name.substr(9);
    if (!PlainName(name)) name = HashName(uid);
    return path + name + ".vcf";
}

std::unique_ptr<Client> Client::Open(const std::string& url, ClientOptions options,
                                     DavStatus* error) {
    Url parsed;
    if (!CheckUrl(url, &parsed, error)) return nullptr;
    std::unique_ptr<Client> client(new Client());
    client->url_ = url;
    client->http_ = std::make_unique<HttpSession>(parsed, options);
    *error = Success();
    return client;
}

Client::~Client() = default;

const std::string& Client::server() const { return http_->server(); }

std::string Client::urlOf(const std::string& href) const { return ResolveHref(url_, href); }

long Client::exchanges() const { return http_->exchanges(); }

DavStatus Client::propfind(const std::string& url, int depth, const std::string& body,
                           std::string* answer) {
    HttpRequest request;
    request.method = "PROPFIND";
    request.url = url;
    request.headers = {"Depth: " + std::to_string(depth),
                       "Content-Type: application/xml; charset=utf-8"};
    request.body = body;
    request.follow = true;
    HttpAnswer got;
    DavStatus status = http_->send(request, &got);
    if (!status.ok()) return status;
    if (got.status != 207) return FromHttp(got.status, "PROPFIND", got.origin, url);
    *answer = std::move(got.body);
    return status;
}

DavStatus Client::report(const std::string& url, int depth, const std::string& body,
                         std::string* answer) {
    HttpRequest request;
    request.method = "REPORT";
    request.url = url;
    request.headers = {"Content-Type: application/xml; charset=utf-8"};
    if (depth >= 0) request.headers.push_back("Depth: " + std::to_string(depth));
    request.body = body;
    HttpAnswer got;
    DavStatus status = http_->send(request, &got);
    if (!status.ok()) return status;
    if (got.status != 207) return FromHttp(got.status, "REPORT", got.origin, url);
    *answer = std::move(got.body);
    return status;
}

namespace {

DavStatus Unreadable(const std::string& server, const std::string& url) {
    return Failure("the answer of " + server + " for " + url + " could not be read");
}

}  // namespace

DavStatus Client::state(const std::string& collection, CollectionState* out) {
    const std::string url = urlOf(collection);
    std::string body;
    DavStatus status = propfind(
        url, 0, Propfind("<d:resourcetype/><d:displayname/><cs:getctag/><d:sync-token/>"), &body);
    if (!status.ok()) return status;
    Multistatus ms;
    if (!ParseMultistatus(body, &ms) || ms.responses.empty()) return Unreadable(server(), url);
    const DavResponse& r = ms.responses.front();
    *out = {};
    out->addressBook = HasChild(r, prop::kResourceType, prop::kAddressBook);
    out->name = TextOf(r, prop::kDisplayName);
    out->ctag = TextOf(r, prop::kCtag);
    out->syncToken = TextOf(r, prop::kSyncToken);
    return status;
}

DavStatus Client::discover(std::vector<AddressBook>* books) {
    books->clear();
    // Not the ctag or the sync token: a server may work them out from every
    // card (Radicale does), and the sync asks for what it needs next anyway.
    const std::string kFind = Propfind(
        "<d:resourcetype/><d:displayname/><d:current-user-principal/><c:addressbook-home-set/>");
    // The URL itself first: an address book, a principal or a home; then the
    // well-known address of the server.
    std::string principal, home;
    Multistatus ms;
    std::string body;
    DavStatus status = propfind(url_, 0, kFind, &body);
    if (status.ok() && ParseMultistatus(body, &ms) && !ms.responses.empty()) {
        const DavResponse& r = ms.responses.front();
        if (HasChild(r, prop::kResourceType, prop::kAddressBook)) {
            books->push_back({url_, TextOf(r, prop::kDisplayName)});
            return status;
        }
        home = FirstHref(r, prop::kHomeSet);
        principal = FirstHref(r, prop::kPrincipal);
    } else if (status.code == DavStatus::Refused && status.http != 403 && status.http != 405) {
        return status;  // a login refused, a certificate not trusted
    }
    std::string base = url_;
    if (home.empty() && principal.empty()) {
        const std::string known = urlOf("/.well-known/carddav");
        status = propfind(known, 0, kFind, &body);
        if (!status.ok()) {
            status.message = "no CardDAV address book found at " + url_ + ": " + status.message;
            return status;
        }
        if (!ParseMultistatus(body, &ms) || ms.responses.empty())
            return Unreadable(server(), known);
        principal = FirstHref(ms.responses.front(), prop::kPrincipal);
        home = FirstHref(ms.responses.front(), prop::kHomeSet);
        base = known;
    }
    if (home.empty()) {
        if (principal.empty())
            return Refusal(server() + " names no principal for the user at " + url_);
        principal = ResolveHref(base, principal);
        status = propfind(principal, 0, Propfind("<c:addressbook-home-set/>"), &body);
        if (!status.ok()) return status;
        if (!ParseMultistatus(body, &ms) || ms.responses.empty())
            return Unreadable(server(), principal);
        home = FirstHref(ms.responses.front(), prop::kHomeSet);
        base = principal;
        if (home.empty()) return Refusal(server() + " names no address-book home for the user");
    }
    home = ResolveHref(base, home);
    status = propfind(home, 1, Propfind("<d:resourcetype/><d:displayname/>"), &body);
    if (!status.ok()) return status;
    if (!ParseMultistatus(body, &ms)) return Unreadable(server(), home);
    for (const DavResponse& r : ms.responses)
        if (HasChild(r, prop::kResourceType, prop::kAddressBook))
            books->push_back({ResolveHref(home, r.href), TextOf(r, prop::kDisplayName)});
    if (books->empty()) {
        return {DavStatus::NotFound, 0, "no address book found in " + home};
    }
    return status;
}

DavStatus Client::syncCollection(const std::string& collection, const std::string& token,
                                 SyncReport* out) {
    const std::string url = urlOf(collection);
    const std::string own = PathOf(url);
    std::map<std::string, std::string> changed;  // href -> etag; "" when removed
    std::string next = token;
    // A server may cut a long answer short (a 507 on the collection itself)
    // and hand out a token to go on from.
    for (bool more = true; more;) {
        more = false;
        const std::string request = std::string(kXmlHead) + "<d:sync-collection" + kNamespaces +
                                    "><d:sync-token>" + XmlEscape(next) +
                                    "</d:sync-token><d:sync-level>1</d:sync-level>"
                                    "<d:prop><d:getetag/></d:prop></d:sync-collection>";
        std::string body;
        DavStatus status = report(url, 0, request, &body);
        if (!status.ok()) {
            if (!next.empty() && (status.http == 400 || status.http == 403 || status.http == 409 ||
                                  status.http == 410 || status.http == 412))
                status.code = DavStatus::Expired;
            return status;
        }
        Multistatus ms;
        if (!ParseMultistatus(body, &ms)) return Unreadable(server(), url);
        for (const DavResponse& r : ms.responses) {
            const std::string href = PathOf(ResolveHref(url, r.href));
            if (href == own) {
                more = r.status == 507 && !ms.syncToken.empty() && ms.syncToken != next;
                continue;
            }
            if (r.status == 404 || r.status == 410) {
                changed[href].clear();
            } else if (!HasChild(r, prop::kResourceType, prop::kCollection)) {
                const std::string etag = TextOf(r, prop::kEtag);
                if (!etag.empty()) changed[href] = etag;
            }
        }
        if (ms.syncToken.empty()) return Unreadable(server(), url);
        next = ms.syncToken;
    }
    *out = {};
    for (auto& [href, etag] : changed) {
        if (etag.empty()) {
            if (!token.empty()) out->removed.push_back(href);
        } else {
            out->changed.push_back({href, etag});
        }
    }
    out->token = next;
    return Success();
}

DavStatus Client::list(const std::string& collection, std::vector<Entry>* out) {
    const std::string url = urlOf(collection);
    const std::string own = PathOf(url);
    std::string body;
    DavStatus status = propfind(url, 1, Propfind("<d:resourcetype/><d:getetag/>"), &body);
    if (!status.ok()) return status;
    Multistatus ms;
    if (!ParseMultistatus(body, &ms)) return Unreadable(server(), url);
    out->clear();
    for (const DavResponse& r : ms.responses) {
        const std::string href = PathOf(ResolveHref(url, r.href));
        if (href == own || HasChild(r, prop::kResourceType, prop::kCollection)) continue;
        const std::string etag = TextOf(r, prop::kEtag);
        if (!etag.empty()) out->push_back({href, etag});
    }
    return status;
}

DavStatus Client::multiget(const std::string& collection, const std::vector<std::string>& hrefs,
                           std::vector<Card>* out) {
    const std::string url = urlOf(collection);
    out->clear();
    for (std::size_t start = 0; start < hrefs.size(); start += kMultigetBatch) {
        std::string request = std::string(kXmlHead) + "<c:addressbook-multiget" + kNamespaces +
                              "><d:prop><d:getetag/><c:address-data/></d:prop>";
        const std::size_t end = std::min(hrefs.size(), start + kMultigetBatch);
        for (std::size_t i = start; i < end; ++i)
            request += "<d:href>" + XmlEscape(PathOf(ResolveHref(url, hrefs[i]))) + "</d:href>";
        request += "</c:addressbook-multiget>";
        std::string body;
        DavStatus status = report(url, -1, request, &body);
        if (!status.ok()) return status;
        Multistatus ms;
        if (!ParseMultistatus(body, &ms)) return Unreadable(server(), url);
        for (const DavResponse& r : ms.responses) {
            if (r.properties.count(prop::kAddressData) == 0) continue;  // gone meanwhile
            out->push_back({PathOf(ResolveHref(url, r.href)), TextOf(r, prop::kEtag),
                            CardText(TextOf(r, prop::kAddressData))});
        }
    }
    return Success();
}

DavStatus Client::etagOf(const std::string& href, std::string* etag) {
    const std::string url = urlOf(href);
    std::string body;
    DavStatus status = propfind(url, 0, Propfind("<d:getetag/>"), &body);
    if (!status.ok()) return status;
    Multistatus ms;
    if (!ParseMultistatus(body, &ms) || ms.responses.empty()) return Unreadable(server(), url);
    *etag = TextOf(ms.responses.front(), prop::kEtag);
    if (etag->empty()) return Failure(server() + " gives no etag for " + url);
    return status;
}

DavStatus Client::put(const std::string& href, const std::string& text, const std::string& ifMatch,
                      std::string* etag) {
    HttpRequest request;
    request.method = "PUT";
    request.url = urlOf(href);
    request.headers = {"Content-Type: text/vcard; charset=utf-8",
                       ifMatch.empty() ? "If-None-Match: *" : "If-Match: " + ifMatch};
    request.body = text;
    HttpAnswer got;
    DavStatus status = http_->send(request, &got);
    if (!status.ok()) return status;
    if (got.status < 200 || got.status > 299) {
        status = FromHttp(got.status, "PUT", got.origin, request.url);
        // A create over a card already there fails its If-None-Match.
        if (ifMatch.empty() && got.status == 412)
            status.message = "a card is already on " + server() + " at " + request.url;
        return status;
    }
    // A server that changed the card as it stored it sends no etag: ask.
    if (!got.etag.empty() && got.etag.compare(0, 2, "W/") != 0) {
        *etag = got.etag;
        return status;
    }
    return etagOf(href, etag);
}

DavStatus Client::remove(const std::string& href, const std::string& etag) {
    HttpRequest request;
    request.method = "DELETE";
    request.url = urlOf(href);
    request.headers = {"If-Match: " + etag};
    HttpAnswer got;
    DavStatus status = http_->send(request, &got);
    if (!status.ok()) return status;
    if (got.status < 200 || got.status > 299)
        return FromHttp(got.status, "DELETE", got.origin, request.url);
    return status;
}

}  // namespace nv::dav
