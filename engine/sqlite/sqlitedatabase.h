// An open SQLite database: opens keyset cursors on its tables, lists their
// indexes and runs the admin tool's scripts. Owned by the data layer's
// connection object (through the engine's Database interface).
#pragma once

#include "engine/engine.h"
#include "sqlite/sqliteconnection.h"

#include <memory>

namespace nv::engine::sqlite {

class SqliteDatabase : public Database {
public:
    explicit SqliteDatabase(std::shared_ptr<Connection> connection);
    ~SqliteDatabase() override;

    std::string driverType() const override { return "SQLITE"; }
    Capabilities capabilities() const override { return {.sqlBased = true}; }
    Status openTable(const std::string& name, OpenMode mode, const TableOptions& options,
                     std::unique_ptr<Cursor>* cursor) override;
    Status indexes(const std::string& table, std::vector<IndexDesc>* out) override;
    Status executeScript(const std::string& sql) override;
    // SQLite's integrity check: every page, index entry and constraint.
    Status checkIntegrity(std::vector<std::string>* problems) override;
    // SQLite's quick check of the table and its indexes.
    Status checkTable(const std::string& table, std::vector<std::string>* problems) override;
    Status startTransaction() override { return conn_->startTransaction(); }
    Status commit() override { return conn_->commitTransaction(); }
    Status rollback() override { return conn_->rollbackTransaction(); }
    bool inTransaction() const override { return conn_->inTransaction(); }

private:
    // Runs a check pragma; its lines other than "ok" are problems.
    Status runCheck(const std::string& pragma, std::vector<std::string>* problems);

    std::shared_ptr<Connection> conn_;
};

}  // namespace nv::engine::sqlite
