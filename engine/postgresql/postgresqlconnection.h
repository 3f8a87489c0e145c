// One libpq connection of the PostgreSQL driver, shared by the database
// object (which closes it) and its cursors. Runs statements with their values
// as parameters and turns every failure into a Status; once the server is
// gone it answers ConnectionLost to every later call without touching libpq.
// Every statement is prepared on the server the first time its text is run
// and kept for the connection's life (the least recently used beyond
// kKeptStatements is dropped), so that it is parsed and planned once; the
// first run sends the prepare and the execution in one round trip.
#pragma once

#include "engine/engine.h"

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nv::engine::pg {

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// A statement parameter: null, text, or raw bytes (sent in binary format).
struct Param {
    bool null = true;
    bool binary = false;
    std::string data;
};

class PostgresqlConnection {
public:
    // Connects with the alias parameters SERVER NAME, PORT, DATABASE NAME,
    // USER NAME and SSL MODE. The password is handed to libpq for this
    // connection and kept nowhere else.
    static Status Open(const ParamList& params, const std::string& password,
                       std::shared_ptr<PostgresqlConnection>* out);

    explicit PostgresqlConnection(PGconn* conn);
    ~PostgresqlConnection();
    PostgresqlConnection(const PostgresqlConnection&) = delete;
    PostgresqlConnection& operator=(const PostgresqlConnection&) = delete;

    // Ends the session; later calls answer NotOpen.
    void close();

    // Prepared statements kept on the server, at most.
    static constexpr std::size_t kKeptStatements = 64;

    // Runs one statement; *out holds its rows (or the command's row count).
    Status exec(const std::string& sql, const std::vector<Param>& params, Result* out);
    // One statement of a batch, with where its result goes.
    struct Batched {
        std::string sql;
        std::vector<Param> params;
        Result* out = nullptr;
    };
    // Runs several statements in one round trip; the first failure is the
    // answer, and the statements after it are not run.
    Status execBatch(std::vector<Batched>& batch);
    // Runs a script of several statements, without parameters.
    Status execScript(const std::string& sql);

    // The caller's transaction (Database::startTransaction). A statement
    // that fails inside it spoils it: commit then rolls back and says so.
    Status startTransaction();
    Status commitTransaction();
    Status rollbackTransaction();
    bool inTransaction() const { return transaction_; }

    // Quotes a name as an SQL identifier.
    static std::string QuoteIdentifier(const std::string& name);

    // Exchanges with the server since the connection opened (diagnostics:
    // tests check how many a operation takes).
    std::uint64_t roundTrips() const { return roundTrips_; }
    // Rows changed through this connection, by any cursor: rows another
    // cursor read ahead before a change are not shown after it.
    std::uint64_t writes() const { return writes_; }
    void noteWrite() { ++writes_; }

    // NotOpen after close(), ConnectionLost once the server has gone, else OK.
    Status usable() const;

private:
    struct Kept {
        std::string sql;
        std::string name;
        std::uint64_t used = 0;
    };
    Status check(PGresult* result, Result* out);
    // The kept statement of this text, or null.
    Kept* find(const std::string& sql);
    // Keeps a new name for sql, dropping the least recently used beyond the
    // limit (its DEALLOCATE goes with the next batch).
    Kept* remember(const std::string& sql);
    void forget(const std::string& name);

    PGconn* conn_ = nullptr;
    bool lost_ = false;
    std::vector<Kept> kept_;
    std::vector<std::string> dropped_;  // names still to deallocate
    std::uint64_t serial_ = 0;
    std::uint64_t clock_ = 0;
    std::uint64_t roundTrips_ = 0;
    std::uint64_t writes_ = 0;
    bool transaction_ = false;
};

}  // namespace nv::engine::pg
