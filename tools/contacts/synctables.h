// The sync's tables beside TBLNORVELA, reached through engine cursors:
// each contact's UID (NORVELA_ROWUID), the contacts deleted lately
// (NORVELA_DELETED), and per place synced with its token and lease
// (NORVELA_SYNC_TARGET) and what both sides held of each contact when
// they last agreed (NORVELA_SYNC_STATE, the cards' texts apart in
// NORVELA_SYNC_CARD). Schema steps 2 and 3 make them.
// Every call raises nv::Exception (an engine error) on failure.
#pragma once

#include "contacts/mapping.h"

#include "engine/engine.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nv::contacts {

// One row of TBLNORVELA with its UID.
struct LocalContact {
    std::int64_t id = 0;
    std::string uid;
    Contact contact;
    std::uint64_t rowHash = 0;  // of the whole row as read: a change checks it is still so
    bool settled = false;       // by a run, with a card there (not to be sent as new)
};

// What both sides held of a contact when they last agreed.
struct SyncedContact {
    std::string uid;
    std::string href;
    std::string etag;
    Contact contact;
    std::string card;
    std::string pending;  // the card being written there; empty when none
};

// What a run holds of every contact's state: enough to tell whether either
// side changed it; ReadSyncedOne gives the rest.
struct SyncedBrief {
    std::string uid;
    std::string href;
    std::string etag;
    std::uint64_t valuesHash = 0;  // ValuesHash of the six values
    bool pending = false;          // a card being written there
};

// A hash of the six values, to tell whether a contact changed since the
// state recorded it without holding the values.
std::uint64_t ValuesHash(const Contact& contact);

struct DeletedContact {
    std::string uid;
    std::int64_t deletedAt = 0;  // seconds since 1970
    Contact contact;
};

class SyncTables {
public:
    // The schema version that has the tables; the one that gave each row
    // its UID and keeps the deleted ones (all export, import, deleted and
    // restore need).
    static constexpr int kSchemaVersion = 3;
    static constexpr int kUidSchemaVersion = 2;

    // readOnly: for a look that writes nothing (a dry run, a listing).
    explicit SyncTables(engine::Database& db, bool readOnly = false);
    ~SyncTables();
    SyncTables(const SyncTables&) = delete;
    SyncTables& operator=(const SyncTables&) = delete;

    // Every contact with its UID; a row that has none (added with the
    // trigger switched off) is given one.
    std::vector<LocalContact> ReadContacts();
    // UID to ID of every contact.
    std::map<std::string, std::int64_t> ReadUids();

    // Writes to TBLNORVELA. Change and Remove answer false when the row is
    // no longer as it was read (changed or deleted meanwhile).
    bool Change(const LocalContact& local, const Contact& values);
    bool Remove(const LocalContact& local);
    // The new row's UID: wanted (a card's own, which no other row holds)
    // when it fits the UID column, else one of its own.
    std::string Add(const Contact& values, const std::string& wanted = {});
    static constexpr std::size_t kUidWidth = 64;

    // The state of every contact synced with target, in UID order;
    // ReadSyncedOne and ReadCard give the whole of the one a change needs.
    std::vector<SyncedBrief> ReadSynced(const std::string& target);
    SyncedContact ReadSyncedOne(const std::string& target, const std::string& uid);
    // Whether any contact was ever synced with target.
    bool AnySynced(const std::string& target);
    std::string ReadCard(const std::string& target, const std::string& uid);
    void PutSynced(const std::string& target, const SyncedContact& synced);
    void ForgetSynced(const std::string& target, const std::string& uid);

    // The lease of the one sync of a target. Claim answers false, with
    // *holder naming the run that holds it, while a live run does.
    bool ClaimLease(const std::string& target, std::string* holder);
    // Whether a live run holds the lease (*holder naming it), without
    // writing; *left: a run that is gone, or whose lease ran out, left it.
    // A released lease keeps its last holder's name, so that the row tells
    // whether any run claimed it since.
    bool LeaseHeld(const std::string& target, std::string* holder, bool* left);
    // Keeps a new change token without the lease, for a run that found
    // nothing else to do: false when any run claimed the lease since
    // LeaseHeld looked (then a run with the lease has to do it).
    bool KeepTokenIfUntouched(const std::string& target, const std::string& token);
    // Makes the lease last on; false when it was taken over.
    bool RenewLease();
    void ReleaseLease();
    std::string Token(const std::string& target);
    void SetToken(const std::string& target, const std::string& token);

    std::vector<DeletedContact> ReadDeleted();  // newest first
    // Puts a deleted contact back as a new one; false when it is not there.
    bool Restore(const std::string& uid);
    // Removes those deleted before the time given; answers how many.
    long Purge(std::int64_t before);
    // Whether Purge(before) would remove any.
    bool AnyToPurge(std::int64_t before);

    void Begin();
    void Commit();
    void Rollback();
    bool InTransaction() const;

private:
    // readThrough: a cursor for reading a table once from first to last.
    engine::Cursor& Open(std::unique_ptr<engine::Cursor>& cursor, const char* table,
                         bool readThrough = false);
    std::string UidOf(std::int64_t id);

    engine::Database& db_;
    bool readOnly_;
    std::unique_ptr<engine::Cursor> contacts_, uids_, deleted_, targets_, synced_, cards_;
    std::unique_ptr<engine::Cursor> contactsScan_, uidsScan_, stateScan_;  // read through
    std::string leaseTarget_, leaseOwner_;
    engine::Row seenTarget_;  // as LeaseHeld read it
    std::int64_t leaseUntil_ = 0;
};

// "host:pid:start": who holds a lease, so that a run on the same host can
// tell that its holder is gone.
std::string LeaseOwnerName();

}  // namespace nv::contacts
