// The database engine's public interface: the engine object (one per
// process, owned by the data layer's session), the databases it opens and
// the cursors on their tables. Every call answers with a Status; nothing
// here throws. Drivers (engine/sqlite, engine/postgresql, test drivers)
// stand behind Driver.
#pragma once

#include "engine/status.h"
#include "engine/value.h"

#include <memory>
#include <string>
#include <vector>

namespace nv::engine {

// Parameter lines "NAME=VALUE", as an alias lists them.
using ParamList = std::vector<std::string>;

// Value of the first line named name (case-insensitive), or empty.
std::string ParamValue(const ParamList& params, const std::string& name);
bool HasParam(const ParamList& params, const std::string& name);

enum class OpenMode { ReadWrite, ReadOnly };

struct TableOptions {
    // Empty: the table's default index (primary key, else physical order).
    // Otherwise the index of that name, whose fields give the order.
    std::string indexName;
    // The table is to be read from first to last once (a listing, an
    // export): the driver may read more rows ahead per statement.
    bool readThrough = false;
};

// A cursor on one table: a position (before the first row, on a row, after
// the last row) in the order of its index. The position is the key of the
// row, so a row deleted under it keeps its place: Next and Prior go on from
// there. A cursor holds no database lock between calls and never loads the
// whole table.
class Cursor {
public:
    virtual ~Cursor();

    virtual const std::vector<ColumnDesc>& columns() const = 0;
    // Fields of the index in use, in key order (empty: physical order).
    virtual std::vector<std::string> indexFields() const = 0;
    virtual bool readOnly() const = 0;   // opened read-only
    virtual bool temporary() const = 0;  // a temporary table

    virtual Status setToBegin() = 0;  // before the first row
    virtual Status setToEnd() = 0;    // after the last row
    // Moves to the next (prior) row and reads it; AtEnd (AtBeginning) when
    // there is none, and the position is then after the last (before the
    // first) row.
    virtual Status next(Row* row) = 0;
    virtual Status prior(Row* row) = 0;
    // Reads the row at the position again from the database; with lock the
    // driver takes what write lock it has (SQLite: none; the write checks all
    // values). RecordNotFound when the row is gone or there is no position.
    // Without lock, the call right after a write of this cursor is answered
    // from the row as the write stored it (or, after remove, with
    // RecordNotFound), without asking the database again.
    //
    // Rows read ahead: next and prior show a row read earlier only while it
    // is fresh by the driver's rule (ARCHITECTURE.md, "Rows read ahead"); else they
    // read again from the position.
    virtual Status current(Row* row, bool lock) = 0;
    virtual Status releaseLock() = 0;
    // An empty record laid out for a new row (nulls; column defaults are the
    // database's to apply on insert).
    virtual Row emptyRecord() const = 0;

    // Changes the row at the position, found again by all the values in
    // original; RecordChanged when no row matches, RecordDeleted when the
    // driver can tell that the row is gone (a driver that cannot answers
    // RecordChanged). Only the columns whose
    // value differs are set (the row is written even when none does). The
    // position follows the row.
    //
    // A write whose commit a server did not confirm (its session ended, or
    // it stopped answering) answers with ChangeUnconfirmed among its
    // entries; the same write asked for again, as the next call of the
    // cursor, first finds out what became of it and is never made twice
    // (ChangePending while the server still holds the first one). Text with
    // a NUL character is refused (NulCharacter) where the database would
    // cut it.
    virtual Status modify(const Row& original, const Row& values) = 0;
    // Adds a row; the position moves to it.
    virtual Status insert(const Row& values) = 0;
    // Adds a row as insert does (null values take the column's default),
    // for a caller that adds many rows at once: the position stays where it
    // was, nothing is read back, and the statement is kept for the next
    // append. The rows read ahead see it only after reread(). Drivers
    // without it answer NotSupported.
    virtual Status append(const Row& /*values*/) { return Status::NotSupported(); }
    // Deletes the row at the position; RecordNotFound when it is gone.
    virtual Status remove() = 0;
    // Forgets what was read ahead, so the next reads see the current rows.
    virtual Status reread() = 0;

    // The position on a row as values that only this cursor reads back
    // (the row's key); NoCurrentRecord when the position is not on a row.
    // gotoBookmark sets the position to such a key again without reading:
    // the next current() reads that row, next() and prior() go on from its
    // place. A caller keeps a bookmark to put the position back when a
    // move fails half-way. Drivers without them answer NotSupported.
    virtual Status bookmark(Row* /*key*/) const { return Status::NotSupported(); }
    virtual Status gotoBookmark(const Row& /*key*/) { return Status::NotSupported(); }

    // Looks through the rows after the position (before it, backwards), in
    // order and at most limit of them, for one in which a text column holds
    // text, both folded (nv::Fold: case and accents ignored; empty text
    // matches every row). The scan runs in the database; no row but the one
    // found is read. Found (OK, *found true): the position moves to that row,
    // which row receives. Unfinished (OK, *found false): limit rows looked at
    // without a match; the position moves to the last of them, so that the
    // next call goes on from there. AtEnd (AtBeginning): no match up to the
    // end; the position stays. stop, when given, is a bookmark of this
    // cursor: the scan ends with that row as it ends at the end of the
    // table. Drivers without it answer NotSupported.
    virtual Status find(const std::string& /*text*/, bool /*forward*/, int /*limit*/,
                        const Row* /*stop*/, Row* /*row*/, bool* /*found*/) {
        return Status::NotSupported();
    }

    // Limits the rows to those whose leading index fields equal key.
    virtual Status setRange(const Row& key) = 0;
    virtual Status cancelRange() = 0;
};

// What the driver of an open database reports of itself, so that the
// layers above ask it rather than compare driver names.
struct Capabilities {
    // A SQL database (a server, or an embedded SQL engine), not a folder of
    // table files in a local format of the engine's own.
    bool sqlBased = false;
};

// An open database. Closed when destroyed.
class Database {
public:
    virtual ~Database();
    // The driver's type name ("SQLITE", "POSTGRESQL"), for messages.
    virtual std::string driverType() const = 0;
    virtual Capabilities capabilities() const = 0;
    // Opens a table by name. Refusals: TableNotFound, TableReadOnly (it can
    // only be read: open it again read-only), InsufficientRights, others.
    virtual Status openTable(const std::string& name, OpenMode mode, const TableOptions& options,
                             std::unique_ptr<Cursor>* cursor) = 0;
    virtual Status indexes(const std::string& table, std::vector<IndexDesc>* out) = 0;
    // Runs an SQL script (the admin tool's job; never fed with program data).
    virtual Status executeScript(const std::string& sql) = 0;
    // Looks through the whole database for damage (the admin tool's check;
    // it reads every page, so it is never run on the way to a window): OK
    // with problems empty when none is found, else one line per problem.
    // Drivers without it answer NotSupported.
    virtual Status checkIntegrity(std::vector<std::string>* /*problems*/) {
        return Status::NotSupported();
    }
    // The quicker look of a writer that is about to add many rows: every
    // page of one table and its indexes, without the cross-checks of the
    // whole check. Answers as checkIntegrity does.
    virtual Status checkTable(const std::string& /*table*/,
                              std::vector<std::string>* /*problems*/) {
        return Status::NotSupported();
    }

    // A transaction on the connection, for a caller that writes many rows
    // as one change: the writes of every cursor of this database between
    // startTransaction and commit are kept together, or dropped together by
    // rollback (and when the database closes first). Outside a transaction
    // each write is committed on its own. InTransaction when one is open
    // already; NoTransaction for commit or rollback without one. Drivers
    // without them answer NotSupported.
    virtual Status startTransaction() { return Status::NotSupported(); }
    virtual Status commit() { return Status::NotSupported(); }
    virtual Status rollback() { return Status::NotSupported(); }
    virtual bool inTransaction() const { return false; }
    // A server database whose session was lost (the server ended it, or
    // stopped answering): every call fails until reconnect.
    virtual bool connectionLost() const { return false; }
    // A new session after a loss, with the parameters and a password as
    // Driver::open takes them (the password not kept). The cursors opened
    // on the database stay open and keep their positions.
    virtual Status reconnect(const ParamList& /*params*/, const std::string& /*password*/) {
        return Status::NotSupported();
    }
};

// A database driver. Registered with the engine under its type name.
class Driver {
public:
    virtual ~Driver();
    virtual std::string type() const = 0;
    // Opens with the full parameter list of an alias (after the caller's
    // overrides) and a password that the driver must not keep.
    virtual Status open(const ParamList& params, const std::string& password,
                        std::unique_ptr<Database>* database) = 0;
};

struct AliasInfo {
    std::string name;
    std::string driverType;  // the alias's DRIVER
    ParamList params;        // every line but DRIVER, in file order
};

class Engine {
public:
    // Starts the engine: registers the built-in drivers and reads the alias
    // configuration (ConfigError, naming file and line, when it is bad).
    static Status Start(std::unique_ptr<Engine>* engine);
    // As Start, with the configuration at path (tests, the admin tool).
    static Status StartWithConfig(const std::string& path, std::unique_ptr<Engine>* engine);
    // Where the configuration is looked for: $NORVELA_ENGINE_CONFIG, else
    // $XDG_CONFIG_HOME/norvela/engine.ini, else ~/.config/norvela/engine.ini.
    static std::string ConfigPath();

    virtual ~Engine();  // stops the engine

    // The names of the aliases, in the order of the file.
    virtual std::vector<std::string> aliasNames() const = 0;
    // UnknownAlias when there is none of that name (case-insensitive).
    virtual Status describeAlias(const std::string& alias, AliasInfo* info) = 0;
    virtual Status openDatabase(const std::string& alias, const ParamList& params,
                                const std::string& password,
                                std::unique_ptr<Database>* database) = 0;
    // Adds a driver (tests register failing drivers this way).
    virtual void registerDriver(std::unique_ptr<Driver> driver) = 0;
};

}  // namespace nv::engine
