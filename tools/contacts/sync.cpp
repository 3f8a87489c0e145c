// The sync. Each contact is settled on its own: the other side is written
// first (conditionally, at the etag last seen), then the state records
// what both now hold; a change received goes into TBLNORVELA together with
// its state, in one transaction. Contents are compared, not only etags:
// a card whose six values equal the row's is in agreement whatever the
// state says, so a run broken off between a write and its record costs
// nothing, and a card created by such a run is found again by its UID
// (it is named after it) instead of being sent twice.
#include "contacts/sync.h"

#include "contacts/cardtext.h"
#include "contacts/synctables.h"

#include "core/exception.h"

#include <chrono>
#include <map>
#include <set>
#include <stdexcept>

namespace nv::contacts {

namespace {

// Received cards are read in batches, so memory stays flat.
constexpr std::size_t kBatch = 200;
// Local writes are committed together at most this often.
constexpr std::size_t kCommitEvery = 200;

std::string NameOf(const Contact& c) {
    std::string name = c[kCognome];
    if (!c[kNome].empty()) name += (name.empty() ? "" : " ") + c[kNome];
    if (name.empty()) name = c[kEmail];
    if (name.empty()) name = "(no name)";
    return name;
}

std::string Count(unsigned long n, const char* what) { return std::to_string(n) + " " + what; }

class Run {
public:
    Run(SyncTables& tables, Remote& remote, const SyncOptions& options, SyncReport* report)
        : tables_(tables), remote_(remote), options_(options), report_(*report) {}

    void Go();

private:
    struct RemoteSide {
        std::string href, etag;
        bool fetched = false;
        std::string text;
        CardValues values;
    };

    void Fetch(std::vector<RemoteSide*>& wanted);
    void Settle(const std::string& uid);
    void SettleNewHere(const LocalContact& local);
    void SettleNewThere(RemoteSide& card);

    // The actions, each recording the state it leaves.
    void Send(const LocalContact& local, const SyncedContact* synced, const RemoteSide* current);
    void SendNew(const LocalContact& local, const std::string& text);
    void SendDelete(const SyncedContact& synced, const std::string& etag);
    void Receive(const LocalContact* local, const SyncedContact* synced, const RemoteSide& card);
    void ReceiveDelete(const LocalContact& local, const SyncedContact& synced);
    void Agree(const std::string& uid, const Contact& values, const RemoteSide& card);
    void Forget(const std::string& uid);

    // On a dry run: counts and lists what would be done, and answers true.
    bool OnlyPlanned(unsigned long& count, const char* what, const Contact& contact);
    void Conflict(const Contact& contact, const std::string& how);
    void Problem(const std::string& what);
    void Wrote();
    bool Failed(const RemoteStatus& s, const Contact& contact);

    SyncTables& tables_;
    Remote& remote_;
    const SyncOptions& options_;
    SyncReport& report_;

    std::map<std::string, LocalContact> local_;       // by UID
    std::map<std::string, SyncedContact> synced_;     // by UID
    std::map<std::string, RemoteSide> remoteByHref_;  // what the other side holds now
    std::set<std::string> removed_;                   // hrefs gone there
    bool full_ = false;
    std::size_t pending_ = 0;
    bool unsettled_ = false;  // a received change was not taken: keep the token
    std::size_t done_ = 0, total_ = 0;
};

void Run::Go() {
    for (LocalContact& c : tables_.ReadContacts()) {
        const std::string uid = c.uid;
        local_.emplace(uid, std::move(c));
    }
    synced_ = tables_.ReadSynced(options_.target);
    const std::string token = tables_.Token(options_.target);

    RemoteChanges changes;
    RemoteStatus s = remote_.changes(synced_.empty() ? std::string() : token, &changes);
    if (!s.ok()) throw std::runtime_error(s.message);
    full_ = changes.full;
    for (const RemoteEntry& e : changes.changed) {
        RemoteSide& side = remoteByHref_[e.href];
        side.href = e.href;
        side.etag = e.etag;
    }
    for (const std::string& href : changes.removed) removed_.insert(href);

    // What the other side holds of each synced contact: unchanged (as in
    // the state), changed (a new etag), or gone.
    std::map<std::string, std::string> uidOfHref;
    for (const auto& [uid, synced] : synced_) uidOfHref[synced.href] = uid;
    std::vector<RemoteSide*> wanted;
    for (auto& [href, side] : remoteByHref_) {
        const auto known = uidOfHref.find(href);
        if (known == uidOfHref.end() || synced_.at(known->second).etag != side.etag)
            wanted.push_back(&side);
    }
    if (full_)
        for (const auto& [uid, synced] : synced_)
            if (!remoteByHref_.count(synced.href)) removed_.insert(synced.href);

    std::set<std::string> uids;
    for (const auto& [uid, c] : local_)
        if (synced_.count(uid)) uids.insert(uid);
    for (const auto& [uid, c] : synced_) uids.insert(uid);
    total_ = uids.size() + local_.size() + wanted.size();

    if (!options_.dryRun) tables_.Begin();
    // Cards new there first: one of ours among them is the create of a run
    // broken off, and is taken as sent.
    for (std::size_t from = 0; from < wanted.size(); from += kBatch) {
        std::vector<RemoteSide*> batch(
            wanted.begin() + static_cast<long>(from),
            wanted.begin() + static_cast<long>(std::min(wanted.size(), from + kBatch)));
        Fetch(batch);
        for (RemoteSide* card : batch) {
            if (!card->fetched) continue;
            if (!uidOfHref.count(card->href)) SettleNewThere(*card);
            ++done_;
        }
    }
    for (const std::string& uid : uids) {
        Settle(uid);
        ++done_;
        if (options_.progress) options_.progress(done_, total_);
    }
    for (const auto& [uid, local] : local_) {
        if (!synced_.count(uid)) SettleNewHere(local);
        ++done_;
        if (options_.progress) options_.progress(done_, total_);
    }
    if (options_.dryRun) return;
    if (!unsettled_ && report_.conflicts.empty()) tables_.SetToken(options_.target, changes.token);
    tables_.Commit();
}

void Run::Fetch(std::vector<RemoteSide*>& wanted) {
    std::vector<std::string> hrefs;
    for (const RemoteSide* side : wanted) hrefs.push_back(side->href);
    std::vector<RemoteCard> cards;
    const RemoteStatus s = remote_.get(hrefs, &cards);
    if (!s.ok()) throw std::runtime_error(s.message);
    std::map<std::string, RemoteCard*> byHref;
    for (RemoteCard& c : cards) byHref[c.href] = &c;
    for (RemoteSide* side : wanted) {
        const auto it = byHref.find(side->href);
        if (it == byHref.end()) {
            // Gone since it was listed.
            removed_.insert(side->href);
            remoteByHref_.erase(side->href);
            continue;
        }
        std::string problem;
        side->etag = it->second->etag;
        side->text = std::move(it->second->text);
        if (!ReadCardText(side->text, &side->values, &problem)) {
            Problem(side->href + " " + options_.where + " cannot be read (" + problem +
                    "): left as it is");
            unsettled_ = true;
            continue;
        }
        side->fetched = true;
    }
}

void Run::SettleNewThere(RemoteSide& card) {
    const auto ours = local_.find(card.values.uid);
    if (ours != local_.end() && !synced_.count(ours->first)) {
        // Sent by a run broken off before it could record it.
        if (ours->second.contact == card.values.contact) {
            Agree(ours->first, ours->second.contact, card);
        } else if (options_.prefer == SyncOptions::Prefer::Local) {
            Send(ours->second, nullptr, &card);
        } else if (options_.prefer == SyncOptions::Prefer::Remote) {
            Receive(&ours->second, nullptr, card);
        } else {
            Conflict(ours->second.contact, "changed here and " + options_.where);
            local_.at(ours->first).uid.clear();  // settled: not sent as new
        }
        return;
    }
    Receive(nullptr, nullptr, card);
}

void Run::SettleNewHere(const LocalContact& local) {
    if (local.uid.empty()) return;  // a conflict with a card of ours there
    for (const auto& [href, card] : remoteByHref_)
        if (card.fetched && card.values.uid == local.uid) return;  // settled with it
    SendNew(local, NewCard(local.contact, local.uid));
}

void Run::Settle(const std::string& uid) {
    const auto localIt = local_.find(uid);
    const LocalContact* local = localIt == local_.end() ? nullptr : &localIt->second;
    const SyncedContact& synced = synced_.at(uid);
    const bool changedHere = local && local->contact != synced.contact;
    const bool deletedThere = removed_.count(synced.href) > 0;
    const auto remoteIt = remoteByHref_.find(synced.href);
    const RemoteSide* card =
        remoteIt == remoteByHref_.end() || deletedThere ? nullptr : &remoteIt->second;
    const bool changedThere = card && card->fetched && card->etag != synced.etag;
    if (card && !card->fetched && card->etag != synced.etag) return;  // unreadable: left alone
    using Prefer = SyncOptions::Prefer;

    if (!local) {
        if (deletedThere) return Forget(uid);
        if (!changedThere) return SendDelete(synced, synced.etag);
        if (options_.prefer == Prefer::Local) return SendDelete(synced, card->etag);
        if (options_.prefer == Prefer::Remote) return Receive(nullptr, &synced, *card);
        return Conflict(card->values.contact, "deleted here, changed " + options_.where);
    }
    if (deletedThere) {
        if (!changedHere) return ReceiveDelete(*local, synced);
        if (options_.prefer == Prefer::Local)
            return SendNew(*local, MergeCard(synced.card, local->contact));
        if (options_.prefer == Prefer::Remote) return ReceiveDelete(*local, synced);
        return Conflict(local->contact, "changed here, deleted " + options_.where);
    }
    if (!changedThere) {
        if (changedHere) Send(*local, &synced, nullptr);
        return;
    }
    if (!changedHere || card->values.contact == local->contact) {
        if (card->values.contact == local->contact) return Agree(uid, local->contact, *card);
        return Receive(local, &synced, *card);
    }
    if (options_.prefer == Prefer::Local) return Send(*local, &synced, card);
    if (options_.prefer == Prefer::Remote) return Receive(local, &synced, *card);
    Conflict(local->contact, "changed here and " + options_.where);
}

void Run::Send(const LocalContact& local, const SyncedContact* synced, const RemoteSide* current) {
    if (OnlyPlanned(report_.sentChanged, "send changed", local.contact)) return;
    // Onto the card as the other side holds it, so that what we do not
    // store stays.
    const std::string& base = current ? current->text : synced->card;
    const std::string text = MergeCard(base, local.contact);
    RemoteEntry entry{current ? current->href : synced->href,
                      current ? current->etag : synced->etag};
    std::string etag;
    const RemoteStatus s = remote_.update(entry, text, &etag);
    if (s.code == RemoteStatus::Conflict || s.code == RemoteStatus::NotFound)
        return Conflict(local.contact, "changed here and " + options_.where);
    if (Failed(s, local.contact)) return;
    tables_.PutSynced(options_.target, {local.uid, entry.href, etag, local.contact, text});
    ++report_.sentChanged;
    Wrote();
}

void Run::SendNew(const LocalContact& local, const std::string& text) {
    if (OnlyPlanned(report_.sentNew, "send new", local.contact)) return;
    RemoteEntry entry;
    const RemoteStatus s = remote_.create(local.uid, text, &entry);
    if (s.code == RemoteStatus::Conflict) {
        Problem(NameOf(local.contact) + ": a card of its UID is " + options_.where +
                " already; the next sync takes it up");
        return;
    }
    if (Failed(s, local.contact)) return;
    tables_.PutSynced(options_.target, {local.uid, entry.href, entry.etag, local.contact, text});
    ++report_.sentNew;
    Wrote();
}

void Run::SendDelete(const SyncedContact& synced, const std::string& etag) {
    if (OnlyPlanned(report_.sentDeleted, "send deleted", synced.contact)) return;
    const RemoteStatus s = remote_.remove({synced.href, etag});
    if (s.code == RemoteStatus::Conflict)
        return Conflict(synced.contact, "deleted here, changed " + options_.where);
    if (s.code != RemoteStatus::NotFound && Failed(s, synced.contact)) return;
    tables_.ForgetSynced(options_.target, synced.uid);
    ++report_.sentDeleted;
    Wrote();
}

void Run::Receive(const LocalContact* local, const SyncedContact* synced, const RemoteSide& card) {
    if (OnlyPlanned(local ? report_.receivedChanged : report_.receivedNew,
                    local ? "receive changed" : "receive new", card.values.contact))
        return;
    std::string uid;
    if (local) {
        if (!tables_.Change(*local, card.values.contact)) {
            Problem(NameOf(local->contact) + " changed here while syncing: left for the next sync");
            unsettled_ = true;
            return;
        }
        uid = local->uid;
    } else {
        try {
            uid = tables_.Add(card.values.contact);
        } catch (const Exception& e) {
            Problem(card.href + " " + options_.where + " cannot be stored: " + e.Message());
            unsettled_ = true;
            return;
        }
        // A contact deleted here and brought back from there has a new UID.
        if (synced) tables_.ForgetSynced(options_.target, synced->uid);
    }
    tables_.PutSynced(options_.target, {uid, card.href, card.etag, card.values.contact, card.text});
    ++(local ? report_.receivedChanged : report_.receivedNew);
    Wrote();
}

void Run::ReceiveDelete(const LocalContact& local, const SyncedContact& synced) {
    if (OnlyPlanned(report_.receivedDeleted, "receive deleted", local.contact)) return;
    if (!tables_.Remove(local)) {
        Problem(NameOf(local.contact) + " changed here while syncing: left for the next sync");
        return;
    }
    tables_.ForgetSynced(options_.target, synced.uid);
    ++report_.receivedDeleted;
    Wrote();
}

void Run::Agree(const std::string& uid, const Contact& values, const RemoteSide& card) {
    if (options_.dryRun) return;
    tables_.PutSynced(options_.target, {uid, card.href, card.etag, values, card.text});
    Wrote();
}

void Run::Forget(const std::string& uid) {
    if (options_.dryRun) return;
    tables_.ForgetSynced(options_.target, uid);
    Wrote();
}

void Run::Conflict(const Contact& contact, const std::string& how) {
    report_.conflicts.push_back(NameOf(contact) + " — " + how);
}

void Run::Problem(const std::string& what) { report_.problems.push_back(what); }

bool Run::OnlyPlanned(unsigned long& count, const char* what, const Contact& contact) {
    if (!options_.dryRun) return false;
    ++count;
    report_.planned.push_back(std::string(what) + ": " + NameOf(contact));
    return true;
}

void Run::Wrote() {
    if (++pending_ < kCommitEvery) return;
    pending_ = 0;
    tables_.Commit();
    if (!tables_.RenewLease())
        throw std::runtime_error("another sync took over " + options_.target + "; stopped");
    tables_.Begin();
}

bool Run::Failed(const RemoteStatus& s, const Contact& contact) {
    if (s.ok()) return false;
    if (s.code == RemoteStatus::Refused || s.code == RemoteStatus::Failed)
        throw std::runtime_error(s.message);
    Problem(NameOf(contact) + ": " + s.message);
    return true;
}

}  // namespace

void Sync(SyncTables& tables, Remote& remote, const SyncOptions& options, SyncReport* report) {
    Run run(tables, remote, options, report);
    try {
        run.Go();
    } catch (...) {
        // What was written there is recorded here before the run ends.
        if (!options.dryRun && tables.InTransaction()) {
            try {
                tables.Commit();
            } catch (...) {
                tables.Rollback();
            }
        }
        throw;
    }
}

std::string SummaryLine(const SyncReport& r) {
    const std::size_t conflicts = r.conflicts.size();
    return "sent " + Count(r.sentNew, "new") + ", " + Count(r.sentChanged, "changed") + ", " +
           Count(r.sentDeleted, "deleted") + "; received " + Count(r.receivedNew, "new") + ", " +
           Count(r.receivedChanged, "changed") + ", " + Count(r.receivedDeleted, "deleted") + "; " +
           std::to_string(conflicts) + (conflicts == 1 ? " conflict" : " conflicts");
}

}  // namespace nv::contacts
