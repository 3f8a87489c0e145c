// The other side of a sync: a collection of vCards, each at an address
// (href) with a version tag (etag) that changes whenever the card does. A
// CardDAV address book and a vdir folder both look like this to the sync.
// Every write is conditional on the etag the sync last saw, so a card
// changed on the other side meanwhile is a conflict, never overwritten.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nv::contacts {

// How a call on the other side ended.
struct RemoteStatus {
    enum Code {
        Ok,
        Conflict,  // the card is not at the etag given (or, on create, already there)
        NotFound,  // the card or the collection is gone
        Refused,   // login refused, no right, or the server said no for good
        Failed,    // the connection failed or broke off, or the server failed: try again
    };
    Code code = Ok;
    std::string message;  // for the user, naming the server or folder

    bool ok() const { return code == Ok; }
    static RemoteStatus Success() { return {}; }
    static RemoteStatus Error(Code code, std::string message) { return {code, std::move(message)}; }
};

struct RemoteEntry {
    std::string href;  // the card's address in the collection
    std::string etag;  // its version tag
};

struct RemoteCard {
    std::string href;
    std::string etag;
    std::string text;  // the vCard as stored there, byte for byte
};

// What changed since a token handed out by an earlier changes().
struct RemoteChanges {
    bool full = false;                 // changed lists every card (no token, or it expired)
    std::vector<RemoteEntry> changed;  // new or changed cards (every card when full)
    std::vector<std::string> removed;  // hrefs gone since the token (empty when full)
    std::string token;                 // to pass to the next changes(); opaque
};

class Remote {
public:
    virtual ~Remote() = default;

    // The collection for messages: its URL or folder.
    virtual std::string describe() const = 0;
    // The changes since token ("" for every card). With nothing changed this
    // costs one request and reads no card.
    virtual RemoteStatus changes(const std::string& token, RemoteChanges* out) = 0;
    // The cards at hrefs; those gone meanwhile are left out.
    virtual RemoteStatus get(const std::vector<std::string>& hrefs,
                             std::vector<RemoteCard>* out) = 0;
    // A new card named after uid; Conflict when a card is there already.
    virtual RemoteStatus create(const std::string& uid, const std::string& text,
                                RemoteEntry* out) = 0;
    // Replaces the card at entry.href if it is still at entry.etag.
    virtual RemoteStatus update(const RemoteEntry& entry, const std::string& text,
                                std::string* etag) = 0;
    // Removes the card at entry.href if it is still at entry.etag.
    virtual RemoteStatus remove(const RemoteEntry& entry) = 0;
    // Makes the writes answered so far lasting (on disk, for a folder): the
    // sync records a write as done only after this. A side whose every
    // write lasts once answered has nothing to do.
    virtual RemoteStatus flush() { return RemoteStatus::Success(); }
};

}  // namespace nv::contacts
