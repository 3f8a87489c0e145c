// The entry point of the loadable PostgreSQL driver module: the engine loads
// the module when a PostgreSQL database is first opened and calls this.
#include "postgresql/postgresqldriver.h"

extern "C" __attribute__((visibility("default"))) nv::engine::Driver* NvMakePostgresqlDriver() {
    return nv::engine::MakePostgresqlDriver().release();
}
