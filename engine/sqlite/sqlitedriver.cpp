// The SQLite driver: opening and checking a database file.
#include "sqlite/sqlitedriver.h"

#include "core/text.h"
#include "sqlite/sqliteconnection.h"
#include "sqlite/sqlitedatabase.h"
#include "sqlite/sqlitefind.h"
#include "sqlite/sqliteerrors.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace nv::engine::sqlite {

Status SqliteDriver::open(const ParamList& params, const std::string& /*password*/,
                          std::unique_ptr<Database>* database) {
    const std::string path = ParamValue(params, "PATH");
    if (path.empty()) return Status::Error(code::MissingParameter, "PATH");

    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    const std::string mode = Upper(ParamValue(params, "OPEN MODE"));
    if (mode == "READ ONLY")
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    else if (!mode.empty() && mode != "READ/WRITE" && mode != "READ WRITE")
        return Status::Error(code::InvalidParameter,
                             "OPEN MODE=" + ParamValue(params, "OPEN MODE"));

    int busy = kDefaultBusyTimeout;
    const std::string busyText = ParamValue(params, "BUSY TIMEOUT");
    if (!busyText.empty()) {
        bool digits = busyText.size() <= 7;
        for (char c : busyText) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (!digits) return Status::Error(code::InvalidParameter, "BUSY TIMEOUT=" + busyText);
        busy = std::stoi(busyText);
    }

    // Never create a database: a missing file is an error of the alias.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Status::Error(code::FileNotFound, path);
        return Status::Error(code::CannotOpen, path).add(code::CannotOpen, std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode))
        return Status::Error(code::CannotOpen, path).add(code::CannotOpen, "not a regular file");

    // A relative path is anchored, so that no file name reads as a URI.
    const std::string file = path.front() == '/' ? path : "./" + path;
    ::sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    if (rc != SQLITE_OK) {
        Status s = ErrorStatus(rc, raw, path);
        sqlite3_close_v2(raw);
        return s;
    }
    auto conn = std::make_shared<Connection>(raw, path);

    if ((rc = sqlite3_extended_result_codes(raw, 1)) != SQLITE_OK ||
        (rc = sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DML, 0, static_cast<int*>(nullptr))) !=
            SQLITE_OK ||
        (rc = sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DDL, 0, static_cast<int*>(nullptr))) !=
            SQLITE_OK ||
        (rc = sqlite3_busy_timeout(raw, busy)) != SQLITE_OK)
        return ErrorStatus(rc, raw, path);

    // Reading the schema now refuses a file that is not a database.
    rc = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return ErrorStatus(rc, raw, path);

    // Each write is durable when it returns; declared foreign keys hold.
    Status s = conn->exec("PRAGMA synchronous = FULL");
    if (s.ok()) s = conn->exec("PRAGMA foreign_keys = ON");
    if (s.ok()) s = RegisterFindFunction(raw);
    if (!s.ok()) return s;

    *database = std::make_unique<SqliteDatabase>(std::move(conn));
    return Status::OK();
}

}  // namespace nv::engine::sqlite

namespace nv::engine {
std::unique_ptr<Driver> MakeSqliteDriver() { return std::make_unique<sqlite::SqliteDriver>(); }
}  // namespace nv::engine
