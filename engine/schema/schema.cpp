// The schema's version and the upgrade that runs its steps.
//
// The version is kept in a table of its own, NORVELA_SCHEMA, with one row
// and one column VERSION, on every driver. SQLite's PRAGMA user_version
// would serve that driver alone; one table is read by the same cursor of
// the engine interface on each, needs no driver call of its own, goes with
// a copy or a dump of the database, and is written in the transaction of
// the steps like any other row. On PostgreSQL every role may read it, so
// that a user's command can ask the version of a database it did not make.
#include "engine/schema.h"

#include <limits>
#include <variant>

namespace nv::engine {

namespace {

constexpr char kVersionTable[] = "NORVELA_SCHEMA";
// The table that every version from 1 has: its presence without a version
// marks a database made before versions were recorded.
constexpr char kContactTable[] = "TBLNORVELA";

// Who may read the version, by driver; run after the table is made.
std::string GrantRead(const std::string& driver) {
    return driver == "POSTGRESQL"
               ? std::string("GRANT SELECT ON ") + kVersionTable + " TO PUBLIC;\n"
               : "";
}

// Settings that the database keeps in itself but that cannot change inside
// a transaction, by driver. SQLite's WAL journal lets the window read on
// while another program (an import) holds a long write transaction.
std::string SettingsOutsideTransaction(const std::string& driver) {
    return driver == "SQLITE" ? "PRAGMA journal_mode = WAL" : "";
}

std::string RecordVersion(const std::string& driver, int version) {
    return std::string("CREATE TABLE IF NOT EXISTS ") + kVersionTable +
           " (VERSION INTEGER PRIMARY KEY);\n" + GrantRead(driver) + "DELETE FROM " +
           kVersionTable + ";\n" + "INSERT INTO " + kVersionTable + " (VERSION) VALUES (" +
           std::to_string(version) + ");\n";
}

// Whether the table is there: a refusal of its rights still says it is.
Status TableExists(Database& db, const char* name, bool* exists) {
    std::unique_ptr<Cursor> cursor;
    Status s = db.openTable(name, OpenMode::ReadOnly, {}, &cursor);
    *exists = !s.isTableNotFound();
    if (s.isTableNotFound() || s.isInsufficientRights()) return Status::OK();
    return s;
}

// The version recorded in the table; recorded false when it holds no row.
Status RecordedVersion(Cursor& cursor, int* version, bool* recorded) {
    Row row;
    Status s = cursor.setToBegin();
    if (s.ok()) s = cursor.next(&row);
    *recorded = s.ok();
    if (s.isAtEnd()) return Status::OK();
    if (!s.ok()) return s;
    const auto* n = row.empty() ? nullptr : std::get_if<std::int64_t>(&row[0]);
    if (!n || *n < 0 || *n > std::numeric_limits<int>::max())
        return Status::Error(code::Corrupt,
                             std::string(kVersionTable) + " holds no version number");
    *version = static_cast<int>(*n);
    return Status::OK();
}

Status CheckSteps(const SchemaSteps& steps, const std::string& driver) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].version != static_cast<int>(i) + 1)
            return Status::Error(code::Internal, "schema step " + std::to_string(steps[i].version) +
                                                     " out of order");
        if (steps[i].scripts.find(driver) == steps[i].scripts.end())
            return Status::NotSupported("schema step " + std::to_string(steps[i].version) +
                                        " has no script for " + driver);
    }
    return Status::OK();
}

Status TooNew(int found, int known) {
    return Status::SchemaTooNew("the database has version " + std::to_string(found) +
                                ", this program knows up to " + std::to_string(known));
}

// The steps above from, then the new version, in the caller's transaction.
Status RunSteps(Database& db, const SchemaSteps& steps, int from) {
    const std::string driver = db.driverType();
    for (const SchemaStep& step : steps) {
        if (step.version <= from) continue;
        Status s = db.executeScript(step.scripts.at(driver));
        if (!s.ok())
            return s.add(code::Internal,
                         "schema step " + std::to_string(step.version) + " (" + step.name + ")");
    }
    return db.executeScript(RecordVersion(driver, steps.empty() ? 0 : steps.back().version));
}

}  // namespace

int CurrentSchemaVersion() {
    const SchemaSteps& steps = ProductSchemaSteps();
    return steps.empty() ? 0 : steps.back().version;
}

Status ReadSchemaVersion(Database& db, int* version) {
    *version = 0;
    std::unique_ptr<Cursor> cursor;
    Status s = db.openTable(kVersionTable, OpenMode::ReadOnly, {}, &cursor);
    bool recorded = false;
    if (s.ok())
        s = RecordedVersion(*cursor, version, &recorded);
    else if (s.isTableNotFound())
        s = Status::OK();
    cursor.reset();
    if (!s.ok() || recorded) return s;
    bool contacts = false;
    if (!(s = TableExists(db, kContactTable, &contacts)).ok()) return s;
    *version = contacts ? 1 : 0;
    return Status::OK();
}

Status RequireSchemaVersion(Database& db, const std::string& alias, int needed) {
    int version = 0;
    Status s = ReadSchemaVersion(db, &version);
    if (!s.ok()) return s;
    if (version > CurrentSchemaVersion()) return TooNew(version, CurrentSchemaVersion());
    if (version < needed)
        return Status::SchemaTooOld("the database has version " + std::to_string(version) +
                                    ", this needs " + std::to_string(needed) +
                                    ": run norvela-engine upgrade " + alias);
    return Status::OK();
}

Status UpgradeSchema(Database& db, const SchemaSteps& steps, UpgradeResult* result) {
    const std::string driver = db.driverType();
    Status s = CheckSteps(steps, driver);
    if (!s.ok()) return s;
    const int last = steps.empty() ? 0 : steps.back().version;
    // Read once before any lock, so that a database that needs nothing, or
    // is refused, is not written to at all.
    int found = 0;
    if (!(s = ReadSchemaVersion(db, &found)).ok()) return s;
    result->from = result->to = found;
    if (found > last) return TooNew(found, last);
    if (found < last) {
        if (!(s = db.startTransaction()).ok()) return s;
        // Read again under the write lock: another upgrade may have run.
        s = ReadSchemaVersion(db, &found);
        if (s.ok() && found > last) s = TooNew(found, last);
        if (s.ok() && found < last) s = RunSteps(db, steps, found);
        if (s.ok() && found < last)
            s = db.commit();
        else if (db.inTransaction())
            db.rollback();
        if (!s.ok()) return s;
        result->from = found;
        result->to = last;
    }
    const std::string settings = SettingsOutsideTransaction(driver);
    return settings.empty() ? Status::OK() : db.executeScript(settings);
}

}  // namespace nv::engine
