// The SQLite driver's table from SQLite result codes to engine codes.
#include "sqlite/sqliteerrors.h"

#include <sqlite3.h>

#include <array>

namespace nv::engine::sqlite {

namespace {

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

Code MapResultCode(int rc) {
    for (const Mapping& m : kMappings)
        if (m.rc == rc) return m.code;
    for (const Mapping& m : kMappings)
        if (m.rc == (rc & 0xFF)) return m.code;
    return code::Internal;
}

Status ErrorStatus(int rc, ::sqlite3* db, const std::string& about) {
    const Code code = MapResultCode(rc);
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (about.empty()) return Status::Error(code, msg ? msg : "", std::to_string(rc));
    return Status::Error(code, about).add(code, msg ? msg : "", std::to_string(rc));
}

}  // namespace nv::engine::sqlite
