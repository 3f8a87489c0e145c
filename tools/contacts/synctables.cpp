// The sync's tables. Rows are found by their primary key through a range
// on the cursor; a change is made by the cursor's modify, which finds the
// row again by all the values it had when read, so that a change made by
// another program meanwhile is seen (a lease taken over, a contact edited
// in the window) and never overwritten.
#include "contacts/synctables.h"

#include "core/text.h"
#include "data/dberror.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>

namespace nv::contacts {

namespace {

using engine::Row;
using engine::Value;

// How long a lease lasts unless renewed; a run renews it as it goes.
constexpr std::int64_t kLeaseSeconds = 120;

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Text(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
    return {};
}

std::int64_t Number(const Value& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
    if (const auto* s = std::get_if<std::string>(&v)) return std::strtoll(s->c_str(), nullptr, 10);
    if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
    return 0;
}

Value TextValue(const std::string& s) { return s.empty() ? Value{} : Value{s}; }

// A new UID in the form the schema's triggers give (a random UUID).
std::string NewUid() {
    static std::mt19937_64 random{std::random_device{}()};
    const std::uint64_t a = random(), b = random();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0x0FFF),
                  static_cast<unsigned>(0x8000 | (b >> 50)),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    return buf;
}

// The row of the key, the position on it; false when there is none.
bool Locate(engine::Cursor& cursor, const Row& key, Row* row) {
    Check(cursor.setRange(key));
    const engine::Status s = cursor.next(row);
    if (s.isAtEnd()) return false;
    Check(s);
    return true;
}

// Columns of NORVELA_SYNC_STATE and NORVELA_DELETED, in the step's order.
enum { kStateTarget, kStateUid, kStateHref, kStateEtag, kStateValues, kStatePending = 10 };
enum { kCardTarget, kCardUid, kCardText };
enum { kDeletedUid, kDeletedAt, kDeletedValues };
enum { kTargetName, kTargetToken, kTargetOwner, kTargetUntil };

void ValuesInto(const Contact& c, Row* row, std::size_t at) {
    for (std::size_t i = 0; i < kColumnCount; ++i) (*row)[at + i] = TextValue(c[i]);
}

Contact ValuesOf(const Row& row, std::size_t at) {
    Contact c;
    for (std::size_t i = 0; i < kColumnCount; ++i) c[i] = Text(row[at + i]);
    return c;
}

// FNV-1a, over what Mix is given.
struct Fnv {
    std::uint64_t h = 14695981039346656037ULL;
    void Mix(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    }
};

// A hash of every value of a row (each value's kind and bytes), so that a
// sync keeps eight bytes per contact, not its row.
std::uint64_t RowHash(const Row& row) {
    Fnv fnv;
    auto mix = [&fnv](const void* data, std::size_t size) { fnv.Mix(data, size); };
    for (const Value& v : row) {
        const std::size_t kind = v.index();
        mix(&kind, sizeof kind);
        if (const auto* s = std::get_if<std::string>(&v)) {
            const std::size_t size = s->size();
            mix(&size, sizeof size);
            mix(s->data(), size);
        } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
            mix(n, sizeof *n);
        } else if (const auto* d = std::get_if<double>(&v)) {
            mix(d, sizeof *d);
        }
    }
    return fnv.h;
}

// Whether the holder of a lease is a process of this host that is gone.
bool HolderGone(const std::string& owner) {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string prefix = std::string(host) + ":";
    if (owner.rfind(prefix, 0) != 0) return false;
    const long pid = std::strtol(owner.c_str() + prefix.size(), nullptr, 10);
    if (pid <= 0) return false;
    if (pid == ::getpid()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::uint64_t ValuesHash(const Contact& contact) {
    Fnv fnv;
    for (const std::string& v : contact) {
        const std::size_t size = v.size();
        fnv.Mix(&size, sizeof size);
        fnv.Mix(v.data(), size);
    }
    return fnv.h;
}

std::string LeaseOwnerName() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return std::string(host) + ":" + std::to_string(::getpid()) + ":" + NewUid().substr(0, 8);
}

SyncTables::SyncTables(engine::Database& db, bool readOnly) : db_(db), readOnly_(readOnly) {}

SyncTables::~SyncTables() {
    if (InTransaction()) db_.rollback();
    if (!leaseOwner_.empty()) {
        try {
            ReleaseLease();
        } catch (...) {
            // A lease left behind ends by itself.
        }
    }
}

engine::Cursor& SyncTables::Open(std::unique_ptr<engine::Cursor>& cursor, const char* table,
                                 bool readThrough) {
    engine::TableOptions options;
    options.readThrough = readThrough;
    if (!cursor)
        Check(db_.openTable(
            table,
            readOnly_ || readThrough ? engine::OpenMode::ReadOnly : engine::OpenMode::ReadWrite,
            options, &cursor));
    return *cursor;
}

std::string SyncTables::UidOf(std::int64_t id) {
    engine::Cursor& uids = Open(uids_, "NORVELA_ROWUID");
    Row row;
    if (Locate(uids, {Value{id}}, &row)) return Text(row[1]);
    const std::string uid = NewUid();
    if (readOnly_) return uid;  // for this look only
    Check(uids.insert({Value{id}, Value{uid}}));
    return uid;
}

std::map<std::string, std::int64_t> SyncTables::ReadUids() {
    engine::Cursor& uids = Open(uids_, "NORVELA_ROWUID");
    Check(uids.cancelRange());
    Check(uids.reread());
    std::map<std::string, std::int64_t> out;
    Row row;
    for (engine::Status s; (s = uids.next(&row)).ok();) out[Text(row[1])] = Number(row[0]);
    return out;
}

std::vector<LocalContact> SyncTables::ReadContacts() {
    // Read once from first to last, through cursors of their own that read
    // many rows per statement.
    engine::Cursor& contacts = Open(contactsScan_, "TBLNORVELA", true);
    const auto& columns = contacts.columns();
    int id = -1;
    int at[kColumnCount];
    for (std::size_t c = 0; c < kColumnCount; ++c) at[c] = -1;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (SameText(columns[i].name, "ID")) id = static_cast<int>(i);
        for (std::size_t c = 0; c < kColumnCount; ++c)
            if (SameText(columns[i].name, kColumns[c].column)) at[c] = static_cast<int>(i);
    }
    if (id < 0) throw std::runtime_error("TBLNORVELA has no column ID to sync by");
    // Both tables in ID order: each contact's UID is found by walking the
    // UIDs alongside.
    engine::Cursor& uids = Open(uidsScan_, "NORVELA_ROWUID", true);
    Check(uids.reread());
    Row uidRow;
    engine::Status u = uids.next(&uidRow);

    Check(contacts.reread());
    std::vector<LocalContact> out;
    Row row;
    engine::Status s;
    while ((s = contacts.next(&row)).ok()) {
        LocalContact local;
        local.id = Number(row[static_cast<std::size_t>(id)]);
        for (std::size_t c = 0; c < kColumnCount; ++c)
            if (at[c] >= 0) local.contact[c] = Text(row[static_cast<std::size_t>(at[c])]);
        local.rowHash = RowHash(row);
        while (u.ok() && Number(uidRow[0]) < local.id) u = uids.next(&uidRow);
        if (u.ok() && Number(uidRow[0]) == local.id) local.uid = Text(uidRow[1]);
        out.push_back(std::move(local));
    }
    if (!s.isAtEnd()) Check(s);
    if (!u.ok() && !u.isAtEnd()) Check(u);
    for (LocalContact& local : out)
        if (local.uid.empty()) local.uid = UidOf(local.id);
    return out;
}

namespace {

// The row of TBLNORVELA with values in place of the six.
Row WithValues(engine::Cursor& contacts, Row row, const Contact& values) {
    const auto& columns = contacts.columns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        for (std::size_t c = 0; c < kColumnCount; ++c)
            if (SameText(columns[i].name, kColumns[c].column)) row[i] = TextValue(values[c]);
    return row;
}

std::size_t IdColumn(engine::Cursor& contacts) {
    const auto& columns = contacts.columns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (SameText(columns[i].name, "ID")) return i;
    return 0;
}

}  // namespace

bool SyncTables::Change(const LocalContact& local, const Contact& values) {
    engine::Cursor& contacts = Open(contacts_, "TBLNORVELA");
    Row row;
    if (!Locate(contacts, {Value{local.id}}, &row) || RowHash(row) != local.rowHash) return false;
    const engine::Status s = contacts.modify(row, WithValues(contacts, row, values));
    if (s.isRecordChanged() || s.isRecordNotFound()) return false;
    Check(s);
    return true;
}

bool SyncTables::Remove(const LocalContact& local) {
    engine::Cursor& contacts = Open(contacts_, "TBLNORVELA");
    Row row;
    if (!Locate(contacts, {Value{local.id}}, &row) || RowHash(row) != local.rowHash) return false;
    const engine::Status s = contacts.remove();
    if (s.isRecordNotFound()) return false;
    Check(s);
    return true;
}

std::string SyncTables::Add(const Contact& values, const std::string& wanted) {
    engine::Cursor& contacts = Open(contacts_, "TBLNORVELA");
    Check(contacts.cancelRange());
    Check(contacts.insert(WithValues(contacts, contacts.emptyRecord(), values)));
    Row row;
    Check(contacts.current(&row, false));
    const std::int64_t id = Number(row[IdColumn(contacts)]);
    const std::string uid = UidOf(id);
    if (wanted.empty() || wanted.size() > kUidWidth || wanted == uid) return uid;
    engine::Cursor& uids = Open(uids_, "NORVELA_ROWUID");
    Row old;
    if (!Locate(uids, {Value{id}}, &old)) return uid;
    Check(uids.modify(old, {Value{id}, Value{wanted}}));
    return wanted;
}

std::vector<SyncedBrief> SyncTables::ReadSynced(const std::string& target) {
    // A cursor of its own that reads many rows per statement (each takes
    // and lets go of the file's lock); no card text is in these rows.
    engine::Cursor& synced = Open(stateScan_, "NORVELA_SYNC_STATE", true);
    Check(synced.setRange({Value{target}}));
    std::vector<SyncedBrief> out;
    Row row;
    engine::Status s;
    while ((s = synced.next(&row)).ok()) {
        SyncedBrief c;
        c.uid = Text(row[kStateUid]);
        c.href = Text(row[kStateHref]);
        c.etag = Text(row[kStateEtag]);
        c.valuesHash = ValuesHash(ValuesOf(row, kStateValues));
        c.pending = !Text(row[kStatePending]).empty();
        out.push_back(std::move(c));
    }
    if (!s.isAtEnd()) Check(s);
    return out;
}

bool SyncTables::AnySynced(const std::string& target) {
    Row row;
    return Locate(Open(synced_, "NORVELA_SYNC_STATE"), {Value{target}}, &row);
}

SyncedContact SyncTables::ReadSyncedOne(const std::string& target, const std::string& uid) {
    engine::Cursor& synced = Open(synced_, "NORVELA_SYNC_STATE");
    Row row;
    SyncedContact c;
    c.uid = uid;
    if (!Locate(synced, {Value{target}, Value{uid}}, &row)) return c;
    c.href = Text(row[kStateHref]);
    c.etag = Text(row[kStateEtag]);
    c.contact = ValuesOf(row, kStateValues);
    c.pending = Text(row[kStatePending]);
    c.card = ReadCard(target, uid);
    return c;
}

std::string SyncTables::ReadCard(const std::string& target, const std::string& uid) {
    engine::Cursor& cards = Open(cards_, "NORVELA_SYNC_CARD");
    Row row;
    return Locate(cards, {Value{target}, Value{uid}}, &row) ? Text(row[kCardText]) : std::string();
}

void SyncTables::PutSynced(const std::string& target, const SyncedContact& c) {
    engine::Cursor& synced = Open(synced_, "NORVELA_SYNC_STATE");
    Row values(kStatePending + 1);
    values[kStateTarget] = Value{target};
    values[kStateUid] = Value{c.uid};
    values[kStateHref] = Value{c.href};
    values[kStateEtag] = Value{c.etag};
    ValuesInto(c.contact, &values, kStateValues);
    values[kStatePending] = TextValue(c.pending);
    Row row;
    if (Locate(synced, {Value{target}, Value{c.uid}}, &row)) {
        if (row != values) Check(synced.modify(row, values));
    } else {
        Check(synced.insert(values));
    }
    engine::Cursor& cards = Open(cards_, "NORVELA_SYNC_CARD");
    const Row card{Value{target}, Value{c.uid}, Value{c.card}};
    if (Locate(cards, {Value{target}, Value{c.uid}}, &row)) {
        if (row != card) Check(cards.modify(row, card));
    } else {
        Check(cards.insert(card));
    }
}

void SyncTables::ForgetSynced(const std::string& target, const std::string& uid) {
    for (auto [cursor, table] :
         {std::pair{&synced_, "NORVELA_SYNC_STATE"}, std::pair{&cards_, "NORVELA_SYNC_CARD"}}) {
        engine::Cursor& rows = Open(*cursor, table);
        Row row;
        if (Locate(rows, {Value{target}, Value{uid}}, &row)) {
            const engine::Status s = rows.remove();
            if (!s.isRecordNotFound()) Check(s);
        }
    }
}

namespace {

// Whether the lease of a target's row is held by a live run.
bool HeldBy(const Row& row, std::string* holder) {
    const std::string current = Text(row[kTargetOwner]);
    if (current.empty() || Number(row[kTargetUntil]) < Now() || HolderGone(current)) return false;
    *holder = current;
    return true;
}

}  // namespace

bool SyncTables::LeaseHeld(const std::string& target, std::string* holder, bool* left) {
    engine::Cursor& targets = Open(targets_, "NORVELA_SYNC_TARGET");
    Row row;
    *left = false;
    seenTarget_.clear();
    if (!Locate(targets, {Value{target}}, &row)) return false;
    seenTarget_ = row;
    if (HeldBy(row, holder)) return true;
    *left = !Text(row[kTargetOwner]).empty() && !engine::IsNull(row[kTargetUntil]);
    return false;
}

bool SyncTables::KeepTokenIfUntouched(const std::string& target, const std::string& token) {
    engine::Cursor& targets = Open(targets_, "NORVELA_SYNC_TARGET");
    Row row;
    if (seenTarget_.empty() || !Locate(targets, {Value{target}}, &row) || row != seenTarget_)
        return false;
    Row changed = row;
    changed[kTargetToken] = TextValue(token);
    const engine::Status s = targets.modify(row, changed);  // fails if changed meanwhile
    if (s.isRecordChanged() || s.isRecordNotFound()) return false;
    Check(s);
    return true;
}

bool SyncTables::ClaimLease(const std::string& target, std::string* holder) {
    engine::Cursor& targets = Open(targets_, "NORVELA_SYNC_TARGET");
    const std::string owner = LeaseOwnerName();
    const std::int64_t until = Now() + kLeaseSeconds;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Row row;
        if (!Locate(targets, {Value{target}}, &row)) {
            const engine::Status s =
                targets.insert({Value{target}, Value{}, Value{owner}, Value{until}});
            if (s.code() == engine::code::KeyViolation) continue;  // another run made it first
            Check(s);
        } else {
            if (HeldBy(row, holder)) return false;
            Row claimed = row;
            claimed[kTargetOwner] = Value{owner};
            claimed[kTargetUntil] = Value{until};
            const engine::Status s = targets.modify(row, claimed);
            if (s.isRecordChanged() || s.isRecordNotFound()) continue;  // taken meanwhile
            Check(s);
        }
        leaseTarget_ = target;
        leaseOwner_ = owner;
        leaseUntil_ = until;
        return true;
    }
    *holder = "another run";
    return false;
}

bool SyncTables::RenewLease() {
    if (leaseOwner_.empty()) return false;
    const std::int64_t now = Now();
    if (leaseUntil_ - now > kLeaseSeconds / 2) return true;
    engine::Cursor& targets = Open(targets_, "NORVELA_SYNC_TARGET");
    Row row;
    if (!Locate(targets, {Value{leaseTarget_}}, &row) || Text(row[kTargetOwner]) != leaseOwner_)
        return false;
    Row renewed = row;
    renewed[kTargetUntil] = Value{now + kLeaseSeconds};
    const engine::Status s = targets.modify(row, renewed);
    if (s.isRecordChanged() || s.isRecordNotFound()) return false;
    Check(s);
    leaseUntil_ = now + kLeaseSeconds;
    return true;
}

void SyncTables::ReleaseLease() {
    const std::string owner = leaseOwner_;
    leaseOwner_.clear();
    engine::Cursor& targets = Open(targets_, "NORVELA_SYNC_TARGET");
    Row row;
    if (!Locate(targets, {Value{leaseTarget_}}, &row) || Text(row[kTargetOwner]) != owner) return;
    Row released = row;
    released[kTargetUntil] = Value{};
    const engine::Status s = targets.modify(row, released);
    if (!s.isRecordChanged() && !s.isRecordNotFound()) Check(s);
}

std::string SyncTables::Token(const std::string& target) {
    engine::Cursor& targets = Open(targets_, "NORVELA_SYNC_TARGET");
    Row row;
    return Locate(targets, {Value{target}}, &row) ? Text(row[kTargetToken]) : std::string();
}

void SyncTables::SetToken(const std::string& target, const std::string& token) {
    engine::Cursor& targets = Open(targets_, "NORVELA_SYNC_TARGET");
    Row row;
    if (!Locate(targets, {Value{target}}, &row)) return;
    Row changed = row;
    changed[kTargetToken] = TextValue(token);
    Check(targets.modify(row, changed));
}

std::vector<DeletedContact> SyncTables::ReadDeleted() {
    engine::Cursor& deleted = Open(deleted_, "NORVELA_DELETED");
    Check(deleted.cancelRange());
    Check(deleted.reread());
    std::vector<DeletedContact> out;
    Row row;
    engine::Status s;
    while ((s = deleted.next(&row)).ok())
        out.push_back(
            {Text(row[kDeletedUid]), Number(row[kDeletedAt]), ValuesOf(row, kDeletedValues)});
    if (!s.isAtEnd()) Check(s);
    std::stable_sort(out.begin(), out.end(), [](const DeletedContact& a, const DeletedContact& b) {
        return a.deletedAt > b.deletedAt;
    });
    return out;
}

bool SyncTables::Restore(const std::string& uid) {
    engine::Cursor& deleted = Open(deleted_, "NORVELA_DELETED");
    Row row;
    if (!Locate(deleted, {Value{uid}}, &row)) return false;
    const Contact values = ValuesOf(row, kDeletedValues);
    const engine::Status s = deleted.remove();
    if (s.isRecordNotFound()) return false;
    Check(s);
    Add(values);
    return true;
}

bool SyncTables::AnyToPurge(std::int64_t before) {
    engine::Cursor& deleted = Open(deleted_, "NORVELA_DELETED");
    Check(deleted.cancelRange());
    Check(deleted.reread());
    Row row;
    engine::Status s;
    while ((s = deleted.next(&row)).ok())
        if (Number(row[kDeletedAt]) < before) return true;
    if (!s.isAtEnd()) Check(s);
    return false;
}

long SyncTables::Purge(std::int64_t before) {
    engine::Cursor& deleted = Open(deleted_, "NORVELA_DELETED");
    long removed = 0;
    for (const DeletedContact& d : ReadDeleted()) {
        if (d.deletedAt >= before) continue;
        Row row;
        if (!Locate(deleted, {Value{d.uid}}, &row)) continue;
        const engine::Status s = deleted.remove();
        if (!s.isRecordNotFound()) Check(s);
        ++removed;
    }
    return removed;
}

void SyncTables::Begin() { Check(db_.startTransaction()); }
void SyncTables::Commit() { Check(db_.commit()); }
void SyncTables::Rollback() {
    if (db_.inTransaction()) Check(db_.rollback());
}
bool SyncTables::InTransaction() const { return db_.inTransaction(); }

}  // namespace nv::contacts
