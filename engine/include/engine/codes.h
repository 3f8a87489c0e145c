// The engine's error codes and their descriptions. A code is 16 bits: the
// high byte is its category, the low byte the error inside it. This table
// is the one place where codes and texts are defined.
#pragma once

#include <cstdint>
#include <string>

namespace nv::engine {

using Code = std::uint16_t;

enum class Category : std::uint8_t {
    None = 0x00,
    System = 0x21,
    NotFound = 0x22,
    DataCorrupt = 0x23,
    IO = 0x24,
    Limit = 0x25,
    Integrity = 0x26,
    InvalidRequest = 0x27,
    LockConflict = 0x28,
    Security = 0x29,
    Network = 0x2C,
    Query = 0x2E,
    Engine = 0x2F,
    Config = 0x31,
};

constexpr Category CategoryOf(Code code) { return static_cast<Category>(code >> 8); }

namespace code {
constexpr Code OK = 0x0000;

constexpr Code OutOfMemory = 0x2101;  // "Not enough memory"
constexpr Code Internal = 0x2102;     // "Internal engine error"

constexpr Code RecordNotFound = 0x2201;    // "Record not found": the row is gone
constexpr Code TableNotFound = 0x2202;     // "Table does not exist"
constexpr Code UnknownAlias = 0x2203;      // "Unknown database"
constexpr Code FileNotFound = 0x2204;      // "Database file does not exist"
constexpr Code AtEnd = 0x2205;             // "At end of table"
constexpr Code AtBeginning = 0x2206;       // "At beginning of table"
constexpr Code NoCurrentRecord = 0x2207;   // "No current record"
constexpr Code ColumnNotFound = 0x2208;    // "Column does not exist"
constexpr Code IndexNotFound = 0x2209;     // "Index does not exist"
constexpr Code DatabaseNotFound = 0x220A;  // "Database does not exist" (server)
constexpr Code UnknownUser = 0x220B;       // "Unknown user name"

constexpr Code Corrupt = 0x2301;       // "Corrupt database file"
constexpr Code NotADatabase = 0x2302;  // "File is not a database"

constexpr Code IOError = 0x2401;     // "Input or output error"
constexpr Code DiskFull = 0x2402;    // "Disk full"
constexpr Code CannotOpen = 0x2403;  // "Cannot open database file"

constexpr Code TooBig = 0x2501;  // "Value too large"

constexpr Code KeyViolation = 0x2601;      // "Key violation"
constexpr Code RequiredMissing = 0x2602;   // "Field value required"
constexpr Code CheckFailed = 0x2603;       // "Validity check failed"
constexpr Code MasterMissing = 0x2604;     // "Master record missing"
constexpr Code ConstraintFailed = 0x2605;  // "Constraint failed"
constexpr Code TypeMismatch = 0x2606;      // "Value does not suit the column's type"
constexpr Code NulCharacter =
    0x2607;  // "Text holds a NUL character, which the database cannot store"

constexpr Code InvalidParameter = 0x2701;  // "Invalid parameter"
constexpr Code NotOpen = 0x2702;           // "Cursor or database is not open"
constexpr Code ReadOnlyCursor = 0x2703;    // "Table was opened read-only"
constexpr Code NotSupported = 0x2704;      // "Operation not supported by this driver"
constexpr Code AmbiguousRecord = 0x2705;   // "More than one row matches the record"
constexpr Code InTransaction = 0x2706;     // "A transaction is already active"
constexpr Code NoTransaction = 0x2707;     // "No transaction is active"

constexpr Code RecordChanged = 0x2801;  // "Record changed by another user"
constexpr Code Busy = 0x2802;           // "Database is busy in another program"
constexpr Code RecordLocked = 0x2803;   // "Record locked by another user"
constexpr Code Deadlock = 0x2804;       // "Transaction conflict with another user"
constexpr Code RecordDeleted =
    0x2805;  // "Record deleted by another user": a change found the row gone

constexpr Code TableReadOnly = 0x2901;       // "Table can only be read": retry read-only
constexpr Code InsufficientRights = 0x2902;  // "Insufficient table rights": ask a password
constexpr Code InvalidPassword = 0x2903;     // "Invalid user name or password"
constexpr Code DatabaseReadOnly = 0x2904;    // "Database is read-only"

constexpr Code ServerUnreachable = 0x2C01;  // "Cannot reach the database server"
constexpr Code ConnectionLost = 0x2C02;     // "Connection to the database server was lost"
constexpr Code ServerTimeout = 0x2C03;      // "The database server did not answer in time"
constexpr Code ChangeUnconfirmed = 0x2C04;  // "The database server did not confirm the change"
constexpr Code ChangePending =
    0x2C05;  // "The database server has not finished the earlier change yet"

constexpr Code GeneralSql = 0x2EC4;  // "General SQL error": the server's own texts

constexpr Code ConfigError = 0x2F01;   // "Error in the engine's configuration"
constexpr Code NotStarted = 0x2F02;    // "Database engine not started"
constexpr Code StartFailed = 0x2F03;   // "Database engine could not be started"
constexpr Code SchemaTooNew = 0x2F04;  // "Database is of a newer version than this program knows"
constexpr Code SchemaTooOld = 0x2F05;  // "Database is of an older version: upgrade it first"

constexpr Code PasswordInConfig = 0x3101;  // "Passwords are not kept in the engine's configuration"
constexpr Code UnknownDriver = 0x3102;     // "Unknown driver"
constexpr Code MissingParameter = 0x3103;  // "Missing alias parameter"
constexpr Code AliasExists = 0x3104;       // "Alias already exists"
}  // namespace code

// The engine's description of a code; empty for a code it does not know.
std::string Describe(Code code);

}  // namespace nv::engine
