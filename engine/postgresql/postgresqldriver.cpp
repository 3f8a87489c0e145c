// The PostgreSQL driver: opens a database over one libpq connection per
// Database object.
#include "postgresql/postgresqldriver.h"

#include "postgresql/postgresqlconnection.h"
#include "postgresql/postgresqldatabase.h"

namespace nv::engine {

namespace {

// Connects first and builds the database only around a connection that opened, so a failed attempt
// returns its Status and leaves the caller's database pointer untouched. The factory below hands
// the driver out through its base type, as the class is local to this source.
class PostgresqlDriver : public Driver {
public:
    std::string type() const override { return "POSTGRESQL"; }

    Status open(const ParamList& params, const std::string& password,
                std::unique_ptr<Database>* database) override {
        std::shared_ptr<pg::PostgresqlConnection> connection;
        Status st = pg::PostgresqlConnection::Open(params, password, &connection);
        if (!st.ok()) return st;
        *database = std::make_unique<pg::PostgresqlDatabase>(std::move(connection));
        return Status::OK();
    }
};

}  // namespace

std::unique_ptr<Driver> MakePostgresqlDriver() { return std::make_unique<PostgresqlDriver>(); }

}  // namespace nv::engine
