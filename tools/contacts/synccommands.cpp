// The contacts command's sync, sync-status, deleted and restore: the
// target and its login, the lease of the one sync per target, and what is
// shown of a run.
#include "contacts/carddavloader.h"
#include "contacts/contactstool.h"
#include "contacts/output.h"
#include "contacts/store.h"
#include "contacts/sync.h"
#include "contacts/synctables.h"
#include "contacts/text.h"
#include "contacts/vdirremote.h"

#include "core/secret.h"
#include "core/text.h"
#include "data/dberror.h"
#include "engine/schema.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <ostream>

namespace nv::contacts {

namespace {

constexpr long kKeepDeletedDays = 90;

bool ParseNumber(const std::string& text, long max, long* out) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *out = std::strtol(text.c_str(), nullptr, 10);
    return *out <= max;
}

// The host of an http(s) URL, without brackets around an IPv6 address.
std::string HostOf(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    std::string rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    const std::size_t at = rest.rfind('@');
    if (at != std::string::npos) rest.erase(0, at + 1);
    if (!rest.empty() && rest[0] == '[') return rest.substr(1, rest.find(']') - 1);
    return rest.substr(0, rest.find(':'));
}


// Asks on the terminal which of several address books to sync with.
int ChooseOnTerminal(const std::vector<AddressBookInfo>& books) {
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) return -1;
    std::string text = "The server has several address books:\n";
    for (std::size_t i = 0; i < books.size(); ++i)
        text += "  " + std::to_string(i + 1) + ". " +
                Shown(books[i].name.empty() ? books[i].url
                                            : books[i].name + " (" + books[i].url + ")") +
                "\n";
    text += "Sync with which one (1-" + std::to_string(books.size()) + ")? ";
    (void)!::write(tty, text.data(), text.size());
    char buf[32] = {};
    const ssize_t n = ::read(tty, buf, sizeof buf - 1);
    ::close(tty);
    long choice = 0;
    std::string answer = n > 0 ? Trim(std::string(buf, static_cast<std::size_t>(n))) : "";
    if (!ParseNumber(answer, static_cast<long>(books.size()), &choice) || choice < 1) return -1;
    return static_cast<int>(choice - 1);
}

std::string When(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
    return buf;
}

// "process 4711 on desk-3" for a lease's "desk-3:4711:tag".
std::string HolderText(const std::string& owner) {
    const std::size_t colon = owner.find(':');
    const std::size_t second = owner.find(':', colon + 1);
    if (colon == std::string::npos || second == std::string::npos) return Shown(owner);
    return "process " + Shown(owner.substr(colon + 1, second - colon - 1)) + " on " +
           Shown(owner.substr(0, colon));
}

// A deleted contact's ID in listings: the start of its UID.
std::string ShortId(const std::string& uid) { return uid.substr(0, 8); }

}  // namespace

int ContactsTool::sync(const StoreOptions& options, const std::vector<std::string>& args,
                       bool status) {
    SyncOptions sync;
    sync.dryRun = status;
    std::string target, user;
    long keepDays = kKeepDeletedDays;
    int davFd = -1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto next = [&](std::string* out) {
            if (i + 1 >= args.size()) return false;
            *out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--dry-run" && !status) {
            sync.dryRun = true;
        } else if (a == "--prefer" && !status) {
            if (!next(&v) || (v != "local" && v != "remote"))
                return usage("--prefer is local or remote");
            sync.prefer = v == "local" ? SyncOptions::Prefer::Local : SyncOptions::Prefer::Remote;
        } else if (a == "--keep-deleted" && !status) {
            if (!next(&v) || !ParseNumber(v, 100000, &keepDays))
                return usage("--keep-deleted needs a number of days");
        } else if (a == "--user") {
            if (!next(&user)) return usage("--user needs a name");
        } else if (a == "--dav-password-fd") {
            long fd = 0;
            if (!next(&v) || !ParseNumber(v, INT_MAX, &fd))
                return usage("--dav-password-fd needs a descriptor number");
            davFd = static_cast<int>(fd);
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown " + std::string(status ? "sync-status" : "sync") + " option " +
                         a);
        } else if (target.empty()) {
            target = a;
        } else {
            return usage("give one TARGET");
        }
    }
    if (target.empty()) return usage("sync needs a TARGET: vdir:DIR or carddav:URL");

    std::unique_ptr<Remote> remote;
    RemoteStatus opened;
    if (target.rfind("vdir:", 0) == 0) {
        const std::string dir = target.substr(5);
        if (dir.empty()) return usage("vdir: needs a folder");
        char* real = ::realpath(dir.c_str(), nullptr);
        if (!real) return refuse("no folder " + dir + "; nothing synced");
        sync.target = std::string("vdir:") + real;
        std::free(real);
        sync.where = "in the folder";
        remote = OpenVdir(sync.target.substr(5), &opened);
    } else if (target.rfind("carddav:", 0) == 0) {
        CardDavOptions dav;
        dav.url = target.substr(8);
        const std::string lower = [&] {
            std::string l = dav.url;
            for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return l;
        }();
        const std::string host = HostOf(dav.url);
        if (lower.rfind("https://", 0) != 0 &&
            !(lower.rfind("http://", 0) == 0 && (host == "127.0.0.1" || host == "::1")))
            return usage("carddav: needs an https:// URL (http:// only for 127.0.0.1 or ::1)");
        if (user.empty()) return usage("carddav: needs --user NAME");
        // The client is a module of its own, loaded only here; without it
        // there is nothing to ask a password for.
        const CardDavModule module(CardDavModule::InstalledPath());
        if (!module.ok()) return unavailable(module.problem() + "; nothing synced");
        dav.user = user;
        std::string error;
        if (davFd >= 0) {
            if (!ReadSecretFromFd(davFd, &dav.password, &error))
                return refuse("cannot read the CardDAV password from descriptor " +
                              std::to_string(davFd) + ": " + error + "; nothing synced");
        } else if (!AskSecretOnTerminal("CardDAV password for " + user + " on " + host + ": ",
                                        &dav.password)) {
            return refuse("no terminal to ask the CardDAV password for " + user +
                          " (give it on a descriptor with --dav-password-fd N); nothing synced");
        }
        bool listed = false;
        const bool terminal = ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
        dav.choose = [&](const std::vector<AddressBookInfo>& books) {
            if (terminal) return ChooseOnTerminal(books);
            err_ << "norvela-contacts: " << Shown(dav.url)
                 << " has several address books; give one of them as the URL:\n";
            for (const AddressBookInfo& b : books)
                err_ << "  carddav:" << Shown(b.url) << (b.name.empty() ? "" : "  " + Shown(b.name))
                     << "\n";
            listed = true;
            return -1;
        };
        sync.where = "on the server";
        remote = module.open(dav, &opened);
        WipeSecret(dav.password);
        if (!remote && listed) return Usage;
        // Known by the address book found, so that the server's URL and the
        // book's own are one sync with one state.
        if (remote) sync.target = "carddav:" + remote->describe();
    } else {
        return usage("TARGET is vdir:DIR or carddav:URL");
    }
    if (!remote) return refuse(opened.message + "; nothing synced");

    ContactStore store(options, sync.dryRun);
    Check(engine::RequireSchemaVersion(store.Connection(), store.alias(),
                                       SyncTables::kSchemaVersion));
    if (!sync.dryRun && !store.CanModify())
        return refuse("TBLNORVELA on " + store.alias() + " can only be read; nothing synced");
    for (std::size_t c = 0; c < kColumnCount; ++c)
        sync.widths[c] = store.Width(static_cast<Column>(c));
    SyncTables tables(store.Connection(), sync.dryRun);
    std::string holder;
    auto running = [&] {
        return refuse("another sync of " + store.alias() + " with " + sync.target +
                      " is running (" + HolderText(holder) + "); try again once it has ended");
    };
    bool leaseLeft = false;  // by a run that is gone: cleared by this one
    if (!sync.dryRun && tables.LeaseHeld(sync.target, &holder, &leaseLeft)) return running();
    const std::int64_t purgeBefore = std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count() -
                                     static_cast<std::int64_t>(keepDays) * 86400;
    ProgressLine progress(progress_);
    SyncReport report;
    bool nothingToDo = false;
    try {
        // A look first, writing nothing: a run with nothing to do then costs
        // no lease and no commit (each one a wait for the disk). Not for a
        // first sync, which has everything to do.
        if (!sync.dryRun && tables.AnySynced(sync.target)) {
            SyncTables look(store.Connection(), true);
            SyncOptions lookOptions = sync;
            lookOptions.dryRun = lookOptions.lookOnly = true;
            Sync(look, *remote, lookOptions, &report);
            nothingToDo = !report.stateWrites && !leaseLeft && !look.AnyToPurge(purgeBefore);
            // Only the token moved (by what the last run wrote there, say).
            if (nothingToDo && report.tokenMoved &&
                !tables.KeepTokenIfUntouched(sync.target, report.token))
                nothingToDo = false;
            if (!nothingToDo) report = {};
        }
        if (!nothingToDo) {
            if (!sync.dryRun && !tables.ClaimLease(sync.target, &holder)) return running();
            sync.progress = [&](std::size_t done, std::size_t total) {
                if (progress.Due())
                    progress.Show("syncing: " + Thousands(done) + " of " + Thousands(total));
            };
            Sync(tables, *remote, sync, &report);
        }
    } catch (const Exception& e) {
        progress.Clear();
        for (const std::string& c : report.conflicts) err_ << "conflict: " << Shown(c) << "\n";
        return refuse(e.Message() + " (what was done until then is kept: " + SummaryLine(report) +
                      ")");
    } catch (const std::runtime_error& e) {
        progress.Clear();
        for (const std::string& c : report.conflicts) err_ << "conflict: " << Shown(c) << "\n";
        return refuse(std::string(e.what()) +
                      " (what was done until then is kept: " + SummaryLine(report) + ")");
    }
    progress.Clear();
    if (!sync.dryRun && !nothingToDo) {
        tables.Purge(purgeBefore);
        tables.ReleaseLease();
    }
    for (const std::string& line : report.planned) out_ << Shown(line) << "\n";
    for (const std::string& c : report.conflicts) out_ << "conflict: " << Shown(c) << "\n";
    for (const std::string& p : report.problems) err_ << "norvela-contacts: " << Shown(p) << "\n";
    out_ << (sync.dryRun ? "would have " : "") << SummaryLine(report) << "\n";
    return report.conflicts.empty() && report.problems.empty() ? Done : Refused;
}

int ContactsTool::deleted(const StoreOptions& options, const std::vector<std::string>& args) {
    if (!args.empty()) return usage("deleted takes no arguments");
    ContactStore store(options, true);
    Check(engine::RequireSchemaVersion(store.Connection(), store.alias(),
                                       SyncTables::kUidSchemaVersion));
    SyncTables tables(store.Connection(), true);
    const std::vector<DeletedContact> all = tables.ReadDeleted();
    if (all.empty()) out_ << "no deleted contacts\n";
    for (const DeletedContact& d : all) {
        std::string line = ShortId(d.uid) + "  " + When(d.deletedAt);
        for (const std::string& v : d.contact) line += "\t" + Shown(v);
        out_ << line << "\n";
    }
    return Done;
}

int ContactsTool::restore(const StoreOptions& options, const std::vector<std::string>& args) {
    if (args.empty()) return usage("restore needs the ID of a deleted contact (see deleted)");
    ContactStore store(options, false);
    Check(engine::RequireSchemaVersion(store.Connection(), store.alias(),
                                       SyncTables::kUidSchemaVersion));
    if (!store.CanModify())
        return refuse("TBLNORVELA on " + store.alias() + " can only be read; nothing restored");
    SyncTables tables(store.Connection());
    const std::vector<DeletedContact> all = tables.ReadDeleted();
    std::vector<std::string> uids;
    for (const std::string& id : args) {
        std::vector<std::string> matches;
        for (const DeletedContact& d : all)
            if (!id.empty() && d.uid.rfind(id, 0) == 0) matches.push_back(d.uid);
        if (matches.empty()) return refuse("no deleted contact " + id + "; nothing restored");
        if (matches.size() > 1)
            return refuse("more than one deleted contact starts with " + id +
                          ": give more of its UID; nothing restored");
        uids.push_back(matches.front());
    }
    tables.Begin();
    unsigned long restored = 0;
    for (const std::string& uid : uids)
        if (tables.Restore(uid)) ++restored;
    tables.Commit();
    out_ << "restored " << restored << (restored == 1 ? " contact" : " contacts") << "\n";
    return Done;
}

}  // namespace nv::contacts
