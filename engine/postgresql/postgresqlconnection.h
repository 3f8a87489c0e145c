// One libpq connection of the PostgreSQL driver, shared by the database
// object (which closes it) and its cursors. Runs statements with their values
// as parameters and turns every failure into a Status; once the server is
// gone it answers ConnectionLost to every later call without touching libpq.
#pragma once

#include "engine/engine.h"

#include <libpq-fe.h>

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

    // Runs one statement; *out holds its rows (or the command's row count).
    Status exec(const std::string& sql, const std::vector<Param>& params, Result* out);
    // Runs a script of several statements, without parameters.
    Status execScript(const std::string& sql);

    // Quotes a name as an SQL identifier.
    static std::string QuoteIdentifier(const std::string& name);

private:
    Status usable() const;
    Status check(PGresult* result, Result* out);

    PGconn* conn_ = nullptr;
    bool lost_ = false;
};

}  // namespace nv::engine::pg
