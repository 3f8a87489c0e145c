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
#include "contacts/text.h"


#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace nv::contacts {

namespace {

// Cards there are read, and written, in batches of this many (one request
// each to a server that reads many at once).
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

std::string Count(unsigned long n, const char* what) { return Thousands(n) + " " + what; }

class Run {
public:
    Run(SyncTables& tables, Remote& remote, const SyncOptions& options, SyncReport* report)
        : tables_(tables), remote_(remote), options_(options), report_(*report) {}

    void Go();

private:
    LocalContact* FindLocal(const std::string& uid);
    SyncedBrief* FindSynced(const std::string& uid);

    struct RemoteSide {
        std::string href, etag;
        bool fetched = false;
        std::string text;
        // Once read: its values (most cards of a run are never read).
        std::unique_ptr<CardValues> values;
    };

    // A card to write there, queued with the others of its batch.
    struct Write {
        bool create = false;
        std::string uid;
        Contact contact;
        std::string text;
        SyncedContact before;  // the state until the write is done
    };

    void Fetch(std::vector<RemoteSide*>& wanted);
    // A new card there that a broken-off run created: recorded as ours.
    bool Adopt(RemoteSide& card);
    // A change a broken-off run wrote there: the state takes it.
    void Recover(SyncedBrief& synced);
    // The writes queued: recorded as pending, made there, then recorded
    // as done.
    void Queue(Write write);
    void FlushWrites();
    void Settle(const std::string& uid);
    void SettleNewHere(const LocalContact& local);
    void SettleNewThere(RemoteSide& card);

    // The actions, each recording the state it leaves.
    void Send(const LocalContact& local, const SyncedBrief* synced, const RemoteSide* current);
    void SendNew(const LocalContact& local, const std::string& text);
    void SendDelete(const SyncedBrief& synced, const std::string& etag);
    void Receive(const LocalContact* local, const SyncedBrief* synced, const RemoteSide& card);
    void ReceiveDelete(const LocalContact& local, const SyncedBrief& synced);
    void Agree(const std::string& uid, const Contact& values, const RemoteSide& card);
    void Forget(const std::string& uid);
    // The card as of the last agreement, read when a change needs it.
    std::string CardOf(const SyncedBrief& synced);
    // The state with its values and card, read when a change needs them.
    SyncedContact Whole(const SyncedBrief& synced);
    // Sets the state of a contact to synced for this run (the brief and
    // the whole); on a dry run only here.
    void Mend(SyncedBrief& brief, const SyncedContact& synced);

    // On a dry run: counts and lists what would be done, and answers true.
    bool OnlyPlanned(unsigned long& count, const char* what, const Contact& contact);
    void Conflict(const Contact& contact, const std::string& how);
    void Problem(const std::string& what);
    void Wrote();
    // Commits here what was done, once the other side holds its part for good.
    void CommitHere();
    bool Failed(const RemoteStatus& s, const Contact& contact);

    SyncTables& tables_;
    Remote& remote_;
    const SyncOptions& options_;
    SyncReport& report_;

    // Both in UID order, found by binary search: a map's nodes and keys
    // cost more than the contacts' own entries.
    std::vector<LocalContact> local_;
    std::vector<SyncedBrief> synced_;
    std::map<std::string, SyncedContact> mended_;     // by UID: states this run changed
    std::map<std::string, RemoteSide> remoteByHref_;  // what the other side holds now
    std::set<std::string> removed_;                   // hrefs gone there
    bool full_ = false;
    std::size_t pending_ = 0;
    std::set<std::string> takenUids_;  // the cards' own UIDs given to contacts this run
    bool unsettled_ = false;           // a change there was not taken: keep the token
    std::vector<Write> writes_;
    std::set<std::string> remoteUids_;  // of the cards read there
    std::size_t done_ = 0, total_ = 0;
};

void Run::Go() {
    local_ = tables_.ReadContacts();
    auto byUid = [](const auto& a, const auto& b) { return a.uid < b.uid; };
    auto sameUid = [](const auto& a, const auto& b) { return a.uid == b.uid; };
    std::stable_sort(local_.begin(), local_.end(), byUid);
    local_.erase(std::unique(local_.begin(), local_.end(), sameUid), local_.end());
    synced_ = tables_.ReadSynced(options_.target);
    if (!std::is_sorted(synced_.begin(), synced_.end(), byUid))
        std::stable_sort(synced_.begin(), synced_.end(), byUid);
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
    std::vector<RemoteEntry>().swap(changes.changed);  // held in remoteByHref_ now

    // What the other side holds of each synced contact: unchanged (as in
    // the state), changed (a new etag), or gone.
    std::map<std::string, std::string> uidOfHref;
    for (const SyncedBrief& synced : synced_) uidOfHref[synced.href] = synced.uid;
    std::vector<RemoteSide*> wanted;
    for (auto& [href, side] : remoteByHref_) {
        const auto known = uidOfHref.find(href);
        if (known == uidOfHref.end() || FindSynced(known->second)->etag != side.etag)
            wanted.push_back(&side);
    }
    if (full_)
        for (const SyncedBrief& synced : synced_)
            if (!remoteByHref_.count(synced.href)) removed_.insert(synced.href);

    total_ = synced_.size() + local_.size() + wanted.size();
    if (options_.lookOnly && (!wanted.empty() || !removed_.empty())) {
        report_.stateWrites = true;
        return;
    }

    if (!options_.dryRun) tables_.Begin();
    // Cards new there first: one of ours among them is the create of a run
    // broken off, and is taken as sent.
    for (std::size_t from = 0; from < wanted.size(); from += kBatch) {
        std::vector<RemoteSide*> batch(
            wanted.begin() + static_cast<long>(from),
            wanted.begin() + static_cast<long>(std::min(wanted.size(), from + kBatch)));
        Fetch(batch);
        for (RemoteSide* card : batch) {
            if (card->fetched && !uidOfHref.count(card->href) && !Adopt(*card)) {
                SettleNewThere(*card);
                // Settled for good: nothing further reads the card's text.
                std::string().swap(card->text);
            }
            ++done_;
        }
    }
    // A create whose card did not arrive there never happened: the
    // contact is new here again.
    for (const SyncedBrief& synced : synced_) {
        if (!synced.href.empty()) continue;
        if (!options_.dryRun) tables_.ForgetSynced(options_.target, synced.uid);
        report_.stateWrites = true;
    }
    synced_.erase(std::remove_if(synced_.begin(), synced_.end(),
                                 [](const SyncedBrief& c) { return c.href.empty(); }),
                  synced_.end());
    // A look ends at the first write it finds: that is all it answers.
    const auto answered = [this] { return options_.lookOnly && report_.stateWrites; };
    for (SyncedBrief& synced : synced_) {
        if (answered()) return;
        Recover(synced);
    }
    for (std::size_t i = 0; i < synced_.size(); ++i) {
        if (answered()) return;
        Settle(std::string(synced_[i].uid));
        ++done_;
        if (options_.progress) options_.progress(done_, total_);
    }
    for (const LocalContact& local : local_) {
        if (answered()) return;
        if (!FindSynced(local.uid)) SettleNewHere(local);
        ++done_;
        if (options_.progress) options_.progress(done_, total_);
    }
    if (options_.dryRun) {
        if (!unsettled_ && report_.conflicts.empty() && changes.token != token) {
            report_.tokenMoved = true;
            report_.token = changes.token;
        }
        return;
    }
    FlushWrites();
    if (!unsettled_ && report_.conflicts.empty() && changes.token != token)
        tables_.SetToken(options_.target, changes.token);
    CommitHere();
}

LocalContact* Run::FindLocal(const std::string& uid) {
    const auto it =
        std::lower_bound(local_.begin(), local_.end(), uid,
                         [](const LocalContact& c, const std::string& u) { return c.uid < u; });
    return it != local_.end() && it->uid == uid ? &*it : nullptr;
}

SyncedBrief* Run::FindSynced(const std::string& uid) {
    const auto it =
        std::lower_bound(synced_.begin(), synced_.end(), uid,
                         [](const SyncedBrief& c, const std::string& u) { return c.uid < u; });
    return it != synced_.end() && it->uid == uid ? &*it : nullptr;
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
            continue;
        }
        std::string problem;
        side->etag = it->second->etag;
        side->text = std::move(it->second->text);
        side->values = std::make_unique<CardValues>();
        if (!ReadCardText(side->text, side->values.get(), &problem)) {
            Problem(side->href + " " + options_.where + " cannot be read (" + problem +
                    "): left as it is");
            unsettled_ = true;
            continue;
        }
        side->fetched = true;
        remoteUids_.insert(side->values->uid);
    }
}

void Run::SettleNewThere(RemoteSide& card) {
    LocalContact* ours = FindLocal(card.values->uid);
    if (ours && !FindSynced(ours->uid)) {
        // Sent by a run broken off before it could record it.
        if (ours->contact == card.values->contact) {
            Agree(ours->uid, ours->contact, card);
        } else if (options_.prefer == SyncOptions::Prefer::Local) {
            Send(*ours, nullptr, &card);
        } else if (options_.prefer == SyncOptions::Prefer::Remote) {
            Receive(ours, nullptr, card);
        } else {
            Conflict(ours->contact, "changed here and " + options_.where);
            ours->settled = true;  // not sent as new
        }
        return;
    }
    Receive(nullptr, nullptr, card);
}

void Run::SettleNewHere(const LocalContact& local) {
    if (local.settled) return;                 // a conflict with a card of ours there
    if (remoteUids_.count(local.uid)) return;  // settled with its card there
    SendNew(local, NewCard(local.contact, local.uid));
}

void Run::Settle(const std::string& uid) {
    const LocalContact* local = FindLocal(uid);
    const SyncedBrief& synced = *FindSynced(uid);
    const auto mended = mended_.find(uid);
    const bool changedHere =
        local && (mended != mended_.end() ? local->contact != mended->second.contact
                                          : ValuesHash(local->contact) != synced.valuesHash);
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
        return Conflict(card->values->contact, "deleted here, changed " + options_.where);
    }
    if (deletedThere) {
        if (!changedHere) return ReceiveDelete(*local, synced);
        if (options_.prefer == Prefer::Local)
            return SendNew(*local, MergeCard(CardOf(synced), local->contact));
        if (options_.prefer == Prefer::Remote) return ReceiveDelete(*local, synced);
        return Conflict(local->contact, "changed here, deleted " + options_.where);
    }
    if (!changedThere) {
        if (changedHere) Send(*local, &synced, nullptr);
        return;
    }
    if (!changedHere || card->values->contact == local->contact) {
        if (card->values->contact == local->contact) return Agree(uid, local->contact, *card);
        return Receive(local, &synced, *card);
    }
    if (options_.prefer == Prefer::Local) return Send(*local, &synced, card);
    if (options_.prefer == Prefer::Remote) return Receive(local, &synced, *card);
    Conflict(local->contact, "changed here and " + options_.where);
}

void Run::Send(const LocalContact& local, const SyncedBrief* synced, const RemoteSide* current) {
    if (OnlyPlanned(report_.sentChanged, "send changed", local.contact)) return;
    // Onto the card as the other side holds it, so that what we do not
    // store stays; conditional on the etag it has there.
    Write w;
    w.uid = local.uid;
    w.contact = local.contact;
    if (current) {
        w.text = MergeCard(current->text, local.contact);
        w.before = {
            local.uid, current->href, current->etag, current->values->contact, current->text, ""};
    } else {
        w.before = Whole(*synced);
        w.text = MergeCard(w.before.card, local.contact);
    }
    Queue(std::move(w));
}

void Run::SendNew(const LocalContact& local, const std::string& text) {
    if (OnlyPlanned(report_.sentNew, "send new", local.contact)) return;
    Write w;
    w.create = true;
    w.uid = local.uid;
    w.contact = local.contact;
    w.text = text;
    w.before.uid = local.uid;
    Queue(std::move(w));
}

void Run::Queue(Write write) {
    writes_.push_back(std::move(write));
    if (writes_.size() >= kBatch) FlushWrites();
}

void Run::FlushWrites() {
    if (writes_.empty()) return;
    for (const Write& w : writes_) {
        SyncedContact pending = w.before;
        pending.pending = w.text;
        tables_.PutSynced(options_.target, pending);
    }
    CommitHere();
    tables_.Begin();
    std::vector<Write> writes;
    writes.swap(writes_);
    for (const Write& w : writes) {
        RemoteStatus s;
        RemoteEntry entry{w.before.href, w.before.etag};
        std::string etag;
        if (w.create) {
            s = remote_.create(w.uid, w.text, &entry);
            etag = entry.etag;
        } else {
            s = remote_.update(entry, w.text, &etag);
        }
        if (s.code == RemoteStatus::Refused || s.code == RemoteStatus::Failed)
            throw std::runtime_error(s.message);
        if (!s.ok()) {
            if (w.create) {
                tables_.ForgetSynced(options_.target, w.uid);
                Problem(NameOf(w.contact) + ": a card of its UID is " + options_.where +
                        " already; the next sync takes it up");
                unsettled_ = true;
            } else {
                tables_.PutSynced(options_.target, w.before);
                Conflict(w.contact, "changed here and " + options_.where);
            }
            continue;
        }
        tables_.PutSynced(options_.target, {w.uid, entry.href, etag, w.contact, w.text, ""});
        ++(w.create ? report_.sentNew : report_.sentChanged);
    }
    CommitHere();
    pending_ = 0;
    if (!tables_.RenewLease())
        throw std::runtime_error("another sync took over " + options_.target + "; stopped");
    tables_.Begin();
}

// The state takes the card being written as the one there now, at etag;
// as the other side stores it (there) when it has it.
void TakeSent(SyncedContact& synced, const std::string& etag, const std::string& there = {}) {
    synced.etag = etag;
    CardValues sent;
    std::string problem;
    if (ReadCardText(synced.pending, &sent, &problem)) synced.contact = sent.contact;
    synced.card = there.empty() ? synced.pending : there;
}

// Whether a card read there is the one a broken-off run was writing: the
// same text or, from a server that stores a card rewritten (its lines in
// another order, say), the same UID and the same six values.
bool IsPendingCard(const std::string& text, const CardValues* values, const std::string& pending) {
    if (text == pending) return true;
    if (values == nullptr) return false;
    CardValues sent;
    std::string problem;
    return ReadCardText(pending, &sent, &problem) && sent.uid == values->uid &&
           sent.contact == values->contact;
}

bool Run::Adopt(RemoteSide& card) {
    SyncedBrief* found = FindSynced(card.values->uid);
    if (!found || !found->href.empty()) return false;
    SyncedContact synced = Whole(*found);
    synced.href = card.href;
    // Changed there since (no etag) when it is not the card we wrote.
    if (IsPendingCard(card.text, card.values.get(), synced.pending))
        TakeSent(synced, card.etag, card.text);
    else
        TakeSent(synced, std::string());
    synced.pending.clear();
    Mend(*found, synced);
    return true;
}

void Run::Recover(SyncedBrief& brief) {
    if (!brief.pending) return;
    SyncedContact synced = Whole(brief);
    const auto it = remoteByHref_.find(synced.href);
    if (it != remoteByHref_.end() && it->second.fetched &&
        IsPendingCard(it->second.text, it->second.values.get(), synced.pending))
        TakeSent(synced, it->second.etag, it->second.text);
    synced.pending.clear();
    Mend(brief, synced);
}

void Run::Mend(SyncedBrief& brief, const SyncedContact& synced) {
    report_.stateWrites = true;
    if (!options_.dryRun) tables_.PutSynced(options_.target, synced);
    brief.href = synced.href;
    brief.etag = synced.etag;
    brief.valuesHash = ValuesHash(synced.contact);
    brief.pending = !synced.pending.empty();
    mended_[brief.uid] = synced;
}

void Run::SendDelete(const SyncedBrief& state, const std::string& etag) {
    const SyncedContact synced = Whole(state);
    if (OnlyPlanned(report_.sentDeleted, "send deleted", synced.contact)) return;
    const RemoteStatus s = remote_.remove({synced.href, etag});
    if (s.code == RemoteStatus::Conflict)
        return Conflict(synced.contact, "deleted here, changed " + options_.where);
    if (s.code != RemoteStatus::NotFound && Failed(s, synced.contact)) return;
    tables_.ForgetSynced(options_.target, synced.uid);
    ++report_.sentDeleted;
    Wrote();
}

void Run::Receive(const LocalContact* local, const SyncedBrief* synced, const RemoteSide& card) {
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        const int width = options_.widths[c];
        const std::size_t length = CharCount(card.values->contact[c]);
        if (width <= 0 || length <= static_cast<std::size_t>(width)) continue;
        Problem(card.href + " " + options_.where + ": " + kColumns[c].column + " is " +
                std::to_string(length) + " characters long; the column's width is " +
                std::to_string(width) + ": left as it is");
        unsettled_ = true;
        return;
    }
    if (OnlyPlanned(local ? report_.receivedChanged : report_.receivedNew,
                    local ? "receive changed" : "receive new", card.values->contact))
        return;
    std::string uid;
    if (local) {
        if (!tables_.Change(*local, card.values->contact)) {
            Problem(NameOf(local->contact) + " changed here while syncing: left for the next sync");
            unsettled_ = true;
            return;
        }
        uid = local->uid;
    } else {
        // The card's own UID goes with the contact (so that it is the same
        // contact in every place it is synced with, and in an export read
        // back) unless another contact here holds it.
        const std::string& own = card.values->uid;
        const bool free = !own.empty() && !FindLocal(own) && takenUids_.insert(own).second;
        uid = tables_.Add(card.values->contact, free ? own : std::string());
        // A contact deleted here and brought back from there has a new UID.
        if (synced) tables_.ForgetSynced(options_.target, synced->uid);
    }
    tables_.PutSynced(options_.target,
                      {uid, card.href, card.etag, card.values->contact, card.text, ""});
    ++(local ? report_.receivedChanged : report_.receivedNew);
    Wrote();
}

void Run::ReceiveDelete(const LocalContact& local, const SyncedBrief& synced) {
    if (OnlyPlanned(report_.receivedDeleted, "receive deleted", local.contact)) return;
    if (!tables_.Remove(local)) {
        Problem(NameOf(local.contact) + " changed here while syncing: left for the next sync");
        unsettled_ = true;
        return;
    }
    tables_.ForgetSynced(options_.target, synced.uid);
    ++report_.receivedDeleted;
    Wrote();
}

void Run::Agree(const std::string& uid, const Contact& values, const RemoteSide& card) {
    report_.stateWrites = true;
    if (options_.dryRun) return;
    tables_.PutSynced(options_.target, {uid, card.href, card.etag, values, card.text, ""});
    Wrote();
}

std::string Run::CardOf(const SyncedBrief& synced) {
    const auto mended = mended_.find(synced.uid);
    return mended != mended_.end() ? mended->second.card
                                   : tables_.ReadCard(options_.target, synced.uid);
}

SyncedContact Run::Whole(const SyncedBrief& synced) {
    const auto mended = mended_.find(synced.uid);
    return mended != mended_.end() ? mended->second
                                   : tables_.ReadSyncedOne(options_.target, synced.uid);
}

void Run::Forget(const std::string& uid) {
    report_.stateWrites = true;
    if (options_.dryRun) return;
    tables_.ForgetSynced(options_.target, uid);
    Wrote();
}

void Run::Conflict(const Contact& contact, const std::string& how) {
    report_.conflicts.push_back(NameOf(contact) + " — " + how);
}

void Run::Problem(const std::string& what) { report_.problems.push_back(what); }

bool Run::OnlyPlanned(unsigned long& count, const char* what, const Contact& contact) {
    report_.stateWrites = true;
    if (!options_.dryRun) return false;
    ++count;
    report_.planned.push_back(std::string(what) + ": " + NameOf(contact));
    return true;
}

void Run::Wrote() {
    if (++pending_ < kCommitEvery) return;
    pending_ = 0;
    CommitHere();
    if (!tables_.RenewLease())
        throw std::runtime_error("another sync took over " + options_.target + "; stopped");
    tables_.Begin();
}

void Run::CommitHere() {
    const RemoteStatus s = remote_.flush();
    if (!s.ok()) throw std::runtime_error(s.message);
    tables_.Commit();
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
                if (!remote.flush().ok()) throw std::runtime_error("not on disk there");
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
           Thousands(conflicts) + (conflicts == 1 ? " conflict" : " conflicts");
}

}  // namespace nv::contacts
