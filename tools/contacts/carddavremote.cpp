// CardDAV address books as the other side of a sync, on the client of
// tools/dav. The token handed to the sync is the server's sync token
// ("sync:...") where it has sync-collection, else its ctag ("ctag:..."),
// so a run with nothing changed asks one thing after discovery: one
// sync-collection report, or one PROPFIND for the ctag.
#include "contacts/carddavremote.h"

#include "dav/client.h"

namespace nv::contacts {

namespace {

const std::string kSyncPrefix = "sync:";
const std::string kCtagPrefix = "ctag:";

RemoteStatus FromDav(const dav::DavStatus& s) {
    switch (s.code) {
    case dav::DavStatus::Ok: return RemoteStatus::Success();
    case dav::DavStatus::Conflict: return RemoteStatus::Error(RemoteStatus::Conflict, s.message);
    case dav::DavStatus::NotFound: return RemoteStatus::Error(RemoteStatus::NotFound, s.message);
    case dav::DavStatus::Refused: return RemoteStatus::Error(RemoteStatus::Refused, s.message);
    case dav::DavStatus::Failed:
    case dav::DavStatus::Expired: break;
    }
    return RemoteStatus::Error(RemoteStatus::Failed, s.message);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

void Take(dav::SyncReport& report, RemoteChanges* out) {
    out->changed.reserve(report.changed.size());
    for (dav::Entry& e : report.changed)
        out->changed.push_back({std::move(e.href), std::move(e.etag)});
    out->removed = std::move(report.removed);
    out->token = kSyncPrefix + report.token;
}

class CardDavRemote : public Remote {
public:
    CardDavRemote(std::unique_ptr<dav::Client> client, const dav::AddressBook& book)
        : client_(std::move(client)), url_(book.url) {}

    std::string describe() const override { return url_; }

    RemoteStatus changes(const std::string& given, RemoteChanges* out) override {
        const std::string token = given;  // given may be out->token
        *out = {};
        if (StartsWith(token, kSyncPrefix)) {
            const std::string value = token.substr(kSyncPrefix.size());
            dav::SyncReport report;
            const dav::DavStatus s = client_->syncCollection(url_, value, &report);
            if (s.code == dav::DavStatus::Expired) return full(false, out);  // it forgot the token
            if (!s.ok()) return FromDav(s);
            Take(report, out);
            return RemoteStatus::Success();
        }
        if (StartsWith(token, kCtagPrefix)) {
            const dav::DavStatus s = client_->state(url_, &state_);
            if (!s.ok()) return FromDav(s);
            const std::string value = token.substr(kCtagPrefix.size());
            if (!value.empty() && state_.ctag == value) {
                out->token = token;
                return RemoteStatus::Success();
            }
            return full(true, out);
        }
        return full(false, out);
    }

    RemoteStatus get(const std::vector<std::string>& hrefs, std::vector<RemoteCard>* out) override {
        std::vector<dav::Card> cards;
        const dav::DavStatus s = client_->multiget(url_, hrefs, &cards);
        if (!s.ok()) return FromDav(s);
        out->clear();
        out->reserve(cards.size());
        for (dav::Card& c : cards)
            out->push_back({std::move(c.href), std::move(c.etag), std::move(c.text)});
        return RemoteStatus::Success();
    }

    RemoteStatus create(const std::string& uid, const std::string& text,
                        RemoteEntry* out) override {
        const std::string href = dav::NewCardHref(url_, uid);
        std::string etag;
        const dav::DavStatus s = client_->put(href, text, "", &etag);
        if (!s.ok()) return FromDav(s);
        *out = {href, etag};
        return RemoteStatus::Success();
    }

    RemoteStatus update(const RemoteEntry& entry, const std::string& text,
                        std::string* etag) override {
        return FromDav(client_->put(entry.href, text, entry.etag, etag));
    }

    RemoteStatus remove(const RemoteEntry& entry) override {
        return FromDav(client_->remove(entry.href, entry.etag));
    }

private:
    // Every card: by sync-collection where the server has it (its token then
    // comes with the listing), else by PROPFIND under the ctag read first.
    // stateKnown: state_ is as the server has it now.
    RemoteStatus full(bool stateKnown, RemoteChanges* out) {
        out->full = true;
        if (!stateKnown || !state_.syncToken.empty()) {
            dav::SyncReport report;
            const dav::DavStatus s = client_->syncCollection(url_, "", &report);
            if (s.ok()) {
                Take(report, out);
                return RemoteStatus::Success();
            }
            if (s.code == dav::DavStatus::Failed || s.http == 401) return FromDav(s);
            stateKnown = false;  // no sync-collection here: the ctag way
        }
        if (!stateKnown) {
            const dav::DavStatus s = client_->state(url_, &state_);
            if (!s.ok()) return FromDav(s);
        }
        std::vector<dav::Entry> entries;
        const dav::DavStatus s = client_->list(url_, &entries);
        if (!s.ok()) return FromDav(s);
        out->changed.reserve(entries.size());
        for (dav::Entry& e : entries)
            out->changed.push_back({std::move(e.href), std::move(e.etag)});
        // Without a ctag every run lists everything.
        out->token = state_.ctag.empty() ? std::string() : kCtagPrefix + state_.ctag;
        return RemoteStatus::Success();
    }

    std::unique_ptr<dav::Client> client_;
    std::string url_;
    dav::CollectionState state_;
};

std::string Listed(const std::vector<AddressBookInfo>& books) {
    std::string out;
    for (const AddressBookInfo& b : books)
        out += "\n  " + b.url + (b.name.empty() ? "" : " (" + b.name + ")");
    return out;
}

}  // namespace

std::unique_ptr<Remote> OpenCardDav(const CardDavOptions& options, RemoteStatus* error) {
    dav::ClientOptions clientOptions;
    clientOptions.user = options.user;
    clientOptions.password = options.password;
    dav::DavStatus s;
    std::unique_ptr<dav::Client> client = dav::Client::Open(options.url, clientOptions, &s);
    if (!client) {
        *error = FromDav(s);
        return nullptr;
    }
    std::vector<dav::AddressBook> books;
    s = client->discover(&books);
    if (!s.ok()) {
        *error = FromDav(s);
        return nullptr;
    }
    std::size_t pick = 0;
    if (books.size() > 1) {
        std::vector<AddressBookInfo> infos;
        for (const dav::AddressBook& b : books) infos.push_back({b.url, b.name});
        const int chosen = options.choose ? options.choose(infos) : -1;
        if (chosen < 0 || static_cast<std::size_t>(chosen) >= books.size()) {
            *error = RemoteStatus::Error(
                RemoteStatus::Refused,
                client->server() +
                    " has several address books; name one in the URL:" + Listed(infos));
            return nullptr;
        }
        pick = static_cast<std::size_t>(chosen);
    }
    *error = RemoteStatus::Success();
    return std::make_unique<CardDavRemote>(std::move(client), books[pick]);
}

}  // namespace nv::contacts
