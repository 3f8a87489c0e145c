// A two-way sync of the contact table with another side (a vdir folder, a
// CardDAV address book): what changed on each side since the two last
// agreed goes to the other, and a contact changed on both is a conflict
// that is left alone unless a side is preferred. The sync state (per
// contact: its card's href and etag, and the values and card as of the
// last agreement) lives in the contact database itself.
#pragma once

#include "contacts/mapping.h"
#include "contacts/remote.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace nv::contacts {

class SyncTables;

struct SyncOptions {
    std::string target;   // the state's key: "vdir:/abs/dir", "carddav:URL"
    std::string where;    // for messages: "on the server", "in the folder"
    bool dryRun = false;  // tell what would be done, write nothing
    // With dryRun: only find out whether the run would write anything
    // (SyncReport::stateWrites), reading no card when it would.
    bool lookOnly = false;
    enum class Prefer { Neither, Local, Remote } prefer = Prefer::Neither;
    // The columns' widths in characters (0: none): a card with a longer
    // value is not taken, and said so.
    std::array<int, kColumnCount> widths{};
    // Called now and then with how far the run is (done, of all).
    std::function<void(std::size_t, std::size_t)> progress;
};

struct SyncReport {
    unsigned long sentNew = 0, sentChanged = 0, sentDeleted = 0;
    unsigned long receivedNew = 0, receivedChanged = 0, receivedDeleted = 0;
    std::vector<std::string> conflicts;  // "Rossi Mario — changed here and on the server"
    std::vector<std::string> problems;   // what was left for the next run, and why
    std::vector<std::string> planned;    // on a dry run: one line per contact concerned
    // Whether the run writes (a dry run: would write) to either side or to
    // the state; a run that would not needs no lease and commits nothing.
    bool stateWrites = false;
    // A dry run: the other side's change token that the run would keep.
    bool tokenMoved = false;
    std::string token;
};

// Runs the sync (or, on a dry run, works out what it would do). Raises
// nv::Exception or std::runtime_error when it cannot go on; what it did
// until then is kept on both sides and in the state. The caller holds the
// target's lease, except on a dry run.
void Sync(SyncTables& tables, Remote& remote, const SyncOptions& options, SyncReport* report);

// "sent 3 new, 1 changed, 0 deleted; received 12 new, 2 changed, 1 deleted; 1 conflict".
std::string SummaryLine(const SyncReport& report);

}  // namespace nv::contacts
