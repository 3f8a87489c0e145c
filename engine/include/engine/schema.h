// The shape of the contact database as numbered steps, and the version a
// database records of how far it has come. norvela-engine init and upgrade
// run the steps; the other commands ask the version and say when a
// database needs an upgrade. The window never changes a schema.
#pragma once

#include "engine/engine.h"

#include <map>
#include <string>
#include <vector>

namespace nv::engine {

// One step: what takes a database from version - 1 to version, as an SQL
// script for each driver type ("SQLITE", "POSTGRESQL").
struct SchemaStep {
    int version = 0;
    std::string name;
    std::map<std::string, std::string> scripts;
};
using SchemaSteps = std::vector<SchemaStep>;

// The program's steps, numbered 1, 2, ... (engine/schema/NNN-NAME.DRIVER.sql).
const SchemaSteps& ProductSchemaSteps();
// The version the program's last step reaches.
int CurrentSchemaVersion();

// The version of the database: the one recorded, else 1 for a database with
// the contact table that records none (made before versions were kept),
// else 0 (an empty database).
Status ReadSchemaVersion(Database& db, int* version);

// For a command that needs a database of at least version needed: OK, or
// SchemaTooOld naming "norvela-engine upgrade alias", or SchemaTooNew for a
// database newer than this program's steps.
Status RequireSchemaVersion(Database& db, const std::string& alias, int needed);

struct UpgradeResult {
    int from = 0;  // the version found
    int to = 0;    // the version the database has now
};

// Brings the database to the last of steps (numbered from 1, without a gap)
// in one transaction: every step above the version found, then the new
// version; a failure leaves the database as it was. A database already at
// the last version is not written to; one above it is refused with
// SchemaTooNew and not written to. A database that takes them then gets the
// settings that only hold outside a transaction (SQLite: the WAL journal).
Status UpgradeSchema(Database& db, const SchemaSteps& steps, UpgradeResult* result);

}  // namespace nv::engine
