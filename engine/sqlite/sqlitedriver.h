// The SQLite driver: opens the database file an alias's PATH names. Owned
// by the engine, which registers it under "SQLITE".
#pragma once

#include "engine/engine.h"

#include <memory>

namespace nv::engine::sqlite {

class SqliteDriver : public Driver {
public:
    // Busy timeout when the alias gives none, in milliseconds.
    static constexpr int kDefaultBusyTimeout = 2000;

    std::string type() const override { return "SQLITE"; }
    // Parameters: PATH (required), OPEN MODE=READ ONLY, BUSY TIMEOUT (ms).
    // The file must exist; SQLite keeps no password, so it is ignored.
    Status open(const ParamList& params, const std::string& password,
                std::unique_ptr<Database>* database) override;
};

}  // namespace nv::engine::sqlite

namespace nv::engine {
std::unique_ptr<Driver> MakeSqliteDriver();
}
