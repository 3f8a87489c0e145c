// The engine's PostgreSQL driver (type "POSTGRESQL"), on libpq. The engine
// creates it at start-up and owns it.
#pragma once

#include "engine/engine.h"

#include <memory>

namespace nv::engine {

std::unique_ptr<Driver> MakePostgresqlDriver();

}  // namespace nv::engine
