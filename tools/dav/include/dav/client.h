// A CardDAV client for the sync of the contacts command: one HTTP
// connection to one server (kept alive where the server allows it),
// finding the user's address books, reading what changed in one (by sync
// token or by ctag), reading cards in batches, and writing them only on
// the condition of the etag last seen. Every call answers a DavStatus; the
// password is sent only to the server the URL names and never appears in
// a message.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace nv::dav {

// How a request ended. The codes are those of the sync's other side, with
// Expired for a sync token the server no longer takes.
struct DavStatus {
    enum Code {
        Ok,
        Conflict,  // 412: the card is not at the etag given, or already there on create
        NotFound,  // 404, 410: the card or the collection is gone
        Refused,   // login refused, no right, a certificate not trusted, a request not allowed
        Failed,    // no connection, broken off, or the server failed: worth trying again
        Expired,   // the sync token was refused: list everything again
    };
    Code code = Ok;
    long http = 0;        // the HTTP status, 0 when there was no answer
    std::string message;  // for the user, naming the server

    bool ok() const { return code == Ok; }
};

struct AddressBook {
    std::string url;
    std::string name;  // its display name, empty when it has none
};

// A card of a collection: its href (the path on the server, in one
// canonical percent-encoding, so hrefs compare as strings) and its etag.
struct Entry {
    std::string href;
    std::string etag;
};

struct Card {
    std::string href;
    std::string etag;
    std::string text;  // the vCard as the server keeps it
};

// What a PROPFIND of depth 0 tells of a collection.
struct CollectionState {
    bool addressBook = false;
    std::string name;
    std::string ctag;       // empty when the server keeps none
    std::string syncToken;  // empty when the server has no sync-collection
};

struct SyncReport {
    std::vector<Entry> changed;
    std::vector<std::string> removed;  // hrefs
    std::string token;
};

struct ClientOptions {
    std::string user;
    std::string password;  // wiped when the client goes
    // A file of certificates to trust instead of the system's, for a server
    // with a certificate of its own; the checks of the certificate and of the
    // host name stay on.
    std::string caFile;
    long connectSeconds = 20;
    long stallSeconds = 60;  // an answer that brings no byte for this long is broken off
};

class HttpSession;

class Client {
public:
    // A client for the server of url (https://, or http:// on 127.0.0.1 or
    // ::1 only); null with *error set when the URL is not one of those. Makes
    // no request.
    static std::unique_ptr<Client> Open(const std::string& url, ClientOptions options,
                                        DavStatus* error);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The URL given to Open, and its server ("https://host:port") for messages.
    const std::string& url() const { return url_; }
    const std::string& server() const;
    // The absolute URL of an href (or of a URL, checked the same way).
    std::string urlOf(const std::string& href) const;

    // The address books of the user: url() itself when it is one, else those
    // under the user's address-book home, found from url() through
    // /.well-known/carddav, current-user-principal and addressbook-home-set.
    DavStatus discover(std::vector<AddressBook>* books);
    DavStatus state(const std::string& collection, CollectionState* out);
    // The members changed and removed since token ("": every member, none
    // removed); Expired when the server refuses the token.
    DavStatus syncCollection(const std::string& collection, const std::string& token,
                             SyncReport* out);
    // Every card of the collection with its etag.
    DavStatus list(const std::string& collection, std::vector<Entry>* out);
    // The cards at hrefs, read in batches; those gone are left out.
    DavStatus multiget(const std::string& collection, const std::vector<std::string>& hrefs,
                       std::vector<Card>* out);
    // Writes a card: a new one (ifMatch empty: If-None-Match: *) or over the
    // one at the etag ifMatch. *etag is the new etag, asked separately when
    // the answer carries none.
    DavStatus put(const std::string& href, const std::string& text, const std::string& ifMatch,
                  std::string* etag);
    DavStatus remove(const std::string& href, const std::string& etag);

    // The HTTP exchanges made so far (a login's first refusal and each
    // redirect count).
    long exchanges() const;

private:
    Client() = default;
    DavStatus propfind(const std::string& url, int depth, const std::string& body,
                       std::string* answer);
    DavStatus report(const std::string& url, int depth, const std::string& body,
                     std::string* answer);
    DavStatus etagOf(const std::string& href, std::string* etag);

    std::string url_;
    std::unique_ptr<HttpSession> http_;
};

// The href a new card of this uid gets in the collection: its name made of
// the uid where that is plain, else of a hash of it.
std::string NewCardHref(const std::string& collection, const std::string& uid);

}  // namespace nv::dav
