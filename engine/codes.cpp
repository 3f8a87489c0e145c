// The descriptions of the engine's codes: the one table of codes and texts,
// owned by the engine base library.
#include "engine/codes.h"

#include <array>

namespace nv::engine {

namespace {

// Turns an engine code into its fixed English description. A constant table pairs codes with
// texts, and Describe searches it from the front and hands back a copy of the text it finds. The
// table is built at compile time and nothing changes it afterwards, so a lookup needs no set-up
// call and no lock.
struct Entry {
    Code code;
    // Points at a string literal, which lives as long as the program, so nothing frees it. It must
    // not be null, because Describe builds a std::string straight from it.
    const char* text;
};

constexpr std::array kTexts{
    Entry{code::OutOfMemory, "Not enough memory"},
    Entry{code::Internal, "Internal engine error"},
    Entry{code::RecordNotFound, "Record not found"},
    Entry{code::TableNotFound, "Table does not exist"},
    Entry{code::UnknownAlias, "Unknown database"},
    Entry{code::FileNotFound, "Database file does not exist"},
    Entry{code::AtEnd, "At end of table"},
    Entry{code::AtBeginning, "At beginning of table"},
    Entry{code::NoCurrentRecord, "No current record"},
    Entry{code::ColumnNotFound, "Column does not exist"},
    Entry{code::IndexNotFound, "Index does not exist"},
    Entry{code::DatabaseNotFound, "Database does not exist"},
    Entry{code::UnknownUser, "Unknown user name"},
    Entry{code::Corrupt, "Corrupt database file"},
    Entry{code::NotADatabase, "File is not a database"},
    Entry{code::IOError, "Input or output error"},
    Entry{code::DiskFull, "Disk full"},
    Entry{code::CannotOpen, "Cannot open database file"},
    Entry{code::TooBig, "Value too large"},
    Entry{code::KeyViolation, "Key violation"},
    Entry{code::RequiredMissing, "Field value required"},
    Entry{code::CheckFailed, "Validity check failed"},
    Entry{code::MasterMissing, "Master record missing"},
    Entry{code::ConstraintFailed, "Constraint failed"},
    Entry{code::TypeMismatch, "Value does not suit the column's type"},
    Entry{code::NulCharacter, "Text holds a NUL character, which the database cannot store"},
    Entry{code::InvalidParameter, "Invalid parameter"},
    Entry{code::NotOpen, "Cursor or database is not open"},
    Entry{code::ReadOnlyCursor, "Table was opened read-only"},
    Entry{code::NotSupported, "Operation not supported by this driver"},
    Entry{code::AmbiguousRecord, "More than one row matches the record"},
    Entry{code::InTransaction, "A transaction is already active"},
    Entry{code::NoTransaction, "No transaction is active"},
    Entry{code::RecordChanged, "Record changed by another user"},
    Entry{code::Busy, "Database is busy in another program"},
    Entry{code::RecordLocked, "Record locked by another user"},
    Entry{code::Deadlock, "Transaction conflict with another user"},
    Entry{code::RecordDeleted, "Record deleted by another user"},
    Entry{code::TableReadOnly, "Table can only be read"},
    Entry{code::InsufficientRights, "Insufficient table rights"},
    Entry{code::InvalidPassword, "Invalid user name or password"},
    Entry{code::DatabaseReadOnly, "Database is read-only"},
    Entry{code::ServerUnreachable, "Cannot reach the database server"},
    Entry{code::ConnectionLost, "Connection to the database server was lost"},
    Entry{code::ServerTimeout, "The database server did not answer in time"},
    Entry{code::ChangeUnconfirmed, "The database server did not confirm the change"},
    Entry{code::ChangePending, "The database server has not finished the earlier change yet"},
    Entry{code::GeneralSql, "General SQL error"},
    Entry{code::ConfigError, "Error in the engine's configuration"},
    Entry{code::NotStarted, "Database engine not started"},
    Entry{code::StartFailed, "Database engine could not be started"},
    Entry{code::SchemaTooNew, "Database is of a newer version than this program knows"},
    Entry{code::SchemaTooOld, "Database is of an older version: upgrade it first"},
    Entry{code::PasswordInConfig, "Passwords are not kept in the engine's configuration"},
    Entry{code::UnknownDriver, "Unknown driver"},
    Entry{code::MissingParameter, "Missing alias parameter"},
    Entry{code::AliasExists, "Alias already exists"},
};

}  // namespace

// Compares the whole 16-bit code, not its category. For 0x2205 the scan passes six entries and
// stops at the seventh, AtEnd, giving "At end of table".
std::string Describe(Code code) {
    // The first match wins, so a second entry for the same code would never be reached.
    for (const Entry& e : kTexts)
        if (e.code == code) return e.text;
    // OK (0x0000) ends here too, as does an unlisted code in a known category, such as 0x22FF.
    return {};
}

}  // namespace nv::engine
