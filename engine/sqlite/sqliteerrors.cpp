// The SQLite driver's table from SQLite result codes to engine codes.
#include "sqlite/sqliteerrors.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace nv::engine::sqlite {

namespace {

// Turns failed SQLite calls into Status values and remembers which handles reported damage.
// ErrorStatus does the main work: it maps the result code through the table, gathers entries that
// name the file and the cause, and puts SQLite's own message last. A corruption result also enters
// the handle in a process-wide set behind one mutex. Damaged reads that set, DamagedRefusal words
// the refusal of a write, and ForgetHandle takes the handle out again.
struct Mapping {
    int rc;
    Code code;
};

// Extended codes are looked up before primary ones, so the constraint kinds
// can be told apart; everything else falls back to its primary code.
constexpr std::array kMappings{
    Mapping{SQLITE_CONSTRAINT_PRIMARYKEY, code::KeyViolation},
    Mapping{SQLITE_CONSTRAINT_UNIQUE, code::KeyViolation},
    Mapping{SQLITE_CONSTRAINT_ROWID, code::KeyViolation},
    Mapping{SQLITE_CONSTRAINT_NOTNULL, code::RequiredMissing},
    Mapping{SQLITE_CONSTRAINT_CHECK, code::CheckFailed},
    Mapping{SQLITE_CONSTRAINT_FOREIGNKEY, code::MasterMissing},
    Mapping{SQLITE_CONSTRAINT_DATATYPE, code::TypeMismatch},
    Mapping{SQLITE_CONSTRAINT, code::ConstraintFailed},
    Mapping{SQLITE_ERROR, code::GeneralSql},
    Mapping{SQLITE_INTERNAL, code::Internal},
    Mapping{SQLITE_PERM, code::CannotOpen},
    Mapping{SQLITE_ABORT, code::Internal},
    Mapping{SQLITE_BUSY, code::Busy},
    Mapping{SQLITE_LOCKED, code::Busy},
    Mapping{SQLITE_NOMEM, code::OutOfMemory},
    Mapping{SQLITE_READONLY, code::DatabaseReadOnly},
    Mapping{SQLITE_INTERRUPT, code::Internal},
    Mapping{SQLITE_IOERR, code::IOError},
    Mapping{SQLITE_CORRUPT, code::Corrupt},
    Mapping{SQLITE_NOTFOUND, code::Internal},
    Mapping{SQLITE_FULL, code::DiskFull},
    Mapping{SQLITE_CANTOPEN, code::CannotOpen},
    Mapping{SQLITE_PROTOCOL, code::IOError},
    Mapping{SQLITE_SCHEMA, code::Internal},
    Mapping{SQLITE_TOOBIG, code::TooBig},
    Mapping{SQLITE_MISMATCH, code::TypeMismatch},
    Mapping{SQLITE_MISUSE, code::Internal},
    Mapping{SQLITE_NOLFS, code::IOError},
    Mapping{SQLITE_AUTH, code::Internal},
    Mapping{SQLITE_RANGE, code::Internal},
    Mapping{SQLITE_NOTADB, code::NotADatabase},
};

}  // namespace

// The first pass wants the whole code, so the result does not hang on the table's order.
// SQLITE_CONSTRAINT_UNIQUE (2067) matches there and gives KeyViolation. SQLITE_IOERR_READ (266)
// has no row, so the second pass looks for 266 & 0xFF = 10, SQLITE_IOERR, and gives IOError. A
// number found by neither pass becomes Internal.
Code MapResultCode(int rc) {
    for (const Mapping& m : kMappings)
        if (m.rc == rc) return m.code;
    for (const Mapping& m : kMappings)
        if (m.rc == (rc & 0xFF)) return m.code;
    return code::Internal;
}

namespace {

std::mutex g_damagedMutex;
// Built on first use. Callers hold g_damagedMutex for as long as they use the returned set.
std::set<::sqlite3*>& DamagedHandles() {
    static std::set<::sqlite3*> handles;
    return handles;
}

// The file behind db, or empty for a database without one.
std::string FileOf(::sqlite3* db) {
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    return name ? name : "";
}

// Why file cannot be written, as the system says: its folder (where the
// journal goes), else the file itself; with the rights the process runs
// with. Empty when the system allows both.
std::string WhyNotWritable(const std::string& file) {
    const std::size_t slash = file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : file.substr(0, slash);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return "its folder " + folder + " cannot be written to (" + std::strerror(errno) + ")";
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        return std::string("the file cannot be written to (") + std::strerror(errno) + ")";
    return {};
}

std::string DamageText(const std::string& file) {
    return (file.empty() ? std::string("The database") : file) +
           " is damaged: nothing more is written to it until the program starts again;"
           " norvela-engine check on its alias tells what is wrong";
}

}  // namespace

Status ErrorStatus(int rc, ::sqlite3* db, const std::string& about) {
    const Code code = MapResultCode(rc);
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // Our entries, which say what failed, come before SQLite's own.
    std::vector<std::string> ours;
    if (!about.empty()) ours.push_back(about);
    const int primary = rc & 0xFF;
    // Testing the primary code catches the extended corruption codes too. Without a handle there
    // is nothing to mark, and the text speaks of "The database".
    if (primary == SQLITE_CORRUPT) {
        if (db) {
            std::lock_guard<std::mutex> lock(g_damagedMutex);
            DamagedHandles().insert(db);
        }
        ours.push_back(DamageText(FileOf(db)));
    }
    if (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM) {
        // The handle's own file name wins; about stands in when there is no handle or it has no
        // file.
        const std::string file = db && !FileOf(db).empty() ? FileOf(db) : about;
        const std::string why = file.empty() ? std::string() : WhyNotWritable(file);
        if (!why.empty()) ours.push_back("Cannot write to " + file + ": " + why);
    }
    if (ours.empty()) return Status::Error(code, msg ? msg : "", std::to_string(rc));
    Status s = Status::Error(code, ours.front());
    for (std::size_t i = 1; i < ours.size(); ++i) s.add(code, ours[i]);
    return s.add(code, msg ? msg : "", std::to_string(rc));
}

bool Damaged(::sqlite3* db) {
    std::lock_guard<std::mutex> lock(g_damagedMutex);
    return DamagedHandles().count(db) > 0;
}

// Must go with the closing of the handle: a later connection can get the same address, and a stale
// entry would make it count as damaged. Forgetting an unmarked handle does nothing.
void ForgetHandle(::sqlite3* db) {
    std::lock_guard<std::mutex> lock(g_damagedMutex);
    DamagedHandles().erase(db);
}

Status DamagedRefusal(::sqlite3* db) {
    return Status::Error(code::Corrupt, DamageText(FileOf(db)));
}

}  // namespace nv::engine::sqlite
