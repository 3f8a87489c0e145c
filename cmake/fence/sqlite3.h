/* Stands before the system's sqlite3.h on the include path of every layer
 * but the engine's SQLite driver: the SQLite C API is the driver's alone, so
 * a layer that reaches for it fails to build. Go through the engine. */
#error "sqlite3.h belongs to the engine's SQLite driver (engine/sqlite): use the engine"
