// An open PostgreSQL database of the engine: finds tables in the catalogue
// and opens keyset cursors on them. What the catalogue says of a table is
// read once per connection and kept: opening the table again asks the
// server nothing until the first read. Owned by the engine's caller; closing it
// (destroying it) ends the connection, and its cursors then answer NotOpen.
#pragma once

#include "engine/engine.h"
#include "postgresql/postgresqlconnection.h"
#include "postgresql/postgresqlcursor.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    Status startTransaction() override { return conn_->startTransaction(); }
    Status commit() override { return conn_->commitTransaction(); }
    Status rollback() override { return conn_->rollbackTransaction(); }
    bool inTransaction() const override { return conn_->inTransaction(); }
    bool connectionLost() const override;
    Status reconnect(const ParamList& params, const std::string& password) override;

private:
    // What the catalogue says of a table found by name, without regard to case.
    struct Relation {
        std::string oid;
        std::string qualified;  // "schema"."table"
        char kind = 'r';
        bool canSelect = false;
        bool canWrite =
            false;  // the rights, the relation and the server (no standby) allow every change
        bool temporary = false;
    };
    // A table as the catalogue described it, under the name it was asked by.
    struct Shape {
        std::string name;
        Relation rel;
        std::vector<PostgresqlCursor::Column> columns;
        std::vector<IndexDesc> indexes;
        bool found = false;   // the catalogue has the relation
        std::string relname;  // as the catalogue spells it
        int attributes = 0;   // its column count, dropped columns included
    };
    // Shapes read by earlier sessions of this process, under the server,
    // database and user they were read on and the schema's version then:
    // a new session checks them in one small statement (takeKept) instead
    // of reading the catalogue again, which costs a fresh server process
    // most of what opening a table costs. Shapes of temporary tables, and of
    // databases without the program's schema table, are not kept.
    struct KeptShape {
        std::string where;
        std::string version;
        std::string relname;
        int attributes = 0;
        Shape shape;
    };
    struct KeptShapes {
        std::mutex mutex;  // the sessions of a process may run on several threads
        std::vector<KeptShape> shapes;
    };
    static constexpr std::size_t kKeptShapes = 16;
    static KeptShapes& Kept();
    std::string serverOf() const;
    // The kept shape of name as an earlier session read it, unchecked.
    bool storedShape(const std::string& name, KeptShape* out);
    // The statement that checks a kept shape, and whether its answer says
    // the shape still holds (the session's rights then set in it).
    PostgresqlConnection::Batched checkOf(const KeptShape& kept, Result* out) const;
    static bool Holds(const Result& answer, KeptShape* kept);
    // The kept shape of name, when the check finds it still holds.
    bool takeKept(const std::string& name, Shape* shape);
    // An opening on a kept shape: its check and the table's first rows in
    // one exchange. False when no kept shape serves (the catalogue is asked
    // then); else *st is the opening's answer.
    bool openKept(const std::string& name, OpenMode mode, const TableOptions& options, Status* st,
                  std::unique_ptr<Cursor>* cursor);
    // The cursor's layout on a shape: its key and order (refusals of a
    // shape no cursor can order); the rights are checked apart.
    static Status LayoutOf(const Shape& shape, OpenMode mode, const TableOptions& options,
                           PostgresqlCursor::Layout* layout);
    // The rights' refusal of an opening in mode, or OK.
    static Status Allowed(const Shape& shape, OpenMode mode,
                          const PostgresqlCursor::Layout& layout);
    void keep(const Shape& shape, const std::string& version, const std::string& relname,
              int attributes);
    // The columns and the indexes of a relation, in one statement (a kept
    // shape checked instead, unless kept is false).
    Status describe(const std::string& name, const Shape** out, bool kept = true);
    static void readShape(const Result& r, Shape* shape);

    std::shared_ptr<PostgresqlConnection> conn_;
    std::vector<std::unique_ptr<Shape>> shapes_;
};

}  // namespace nv::engine::pg
