// An open PostgreSQL database of the engine: finds tables in the catalogue
// and opens keyset cursors on them. Owned by the engine's caller; closing it
// (destroying it) ends the connection, and its cursors then answer NotOpen.
#pragma once

#include "engine/engine.h"
#include "postgresql/postgresqlconnection.h"
#include "postgresql/postgresqlcursor.h"

#include <memory>
#include <string>

namespace nv::engine::pg {

class PostgresqlDatabase : public Database {
public:
    explicit PostgresqlDatabase(std::shared_ptr<PostgresqlConnection> connection);
    ~PostgresqlDatabase() override;

    std::string driverType() const override { return "POSTGRESQL"; }
    Capabilities capabilities() const override { return {.sqlBased = true}; }
    Status openTable(const std::string& name, OpenMode mode, const TableOptions& options,
                     std::unique_ptr<Cursor>* cursor) override;
    Status indexes(const std::string& table, std::vector<IndexDesc>* out) override;
    Status executeScript(const std::string& sql) override;

private:
    // What the catalogue says of a table found by name, without regard to case.
    struct Relation {
        std::string oid;
        std::string qualified;  // "schema"."table"
        char kind = 'r';
        bool canSelect = false;
        bool canWrite = false;  // the rights and the relation allow every change
        bool temporary = false;
    };
    Status findRelation(const std::string& name, Relation* out);
    Status readColumns(const Relation& rel, std::vector<PostgresqlCursor::Column>* out);
    Status readIndexes(const Relation& rel, std::vector<IndexDesc>* out);

    std::shared_ptr<PostgresqlConnection> conn_;
};

}  // namespace nv::engine::pg
