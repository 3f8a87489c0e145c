// TempDb: temporary SQLite databases and alias files for tests.
#include "tests/support/tempdb.h"

#include <QtTest>
#include <sqlite3.h>

#include <cstdlib>

namespace nv::test {

// Copies the value of NORVELA_ENGINE_CONFIG, because a later setenv may invalidate the pointer
// that getenv returned. hadConfig_ keeps a variable that was unset apart from one that was set but
// empty.
TempDb::TempDb() {
    const char* old = std::getenv("NORVELA_ENGINE_CONFIG");
    hadConfig_ = old != nullptr;
    if (old) oldConfig_ = old;
}

// Undoes the setenv of WriteConfig. Objects whose lives overlap must end in reverse order of
// creation, or a stale path is put back last.
TempDb::~TempDb() {
    if (hadConfig_)
        setenv("NORVELA_ENGINE_CONFIG", oldConfig_.c_str(), 1);
    else
        unsetenv("NORVELA_ENGINE_CONFIG");
}

std::string TempDb::Dir() const { return dir_.path().toStdString(); }
std::string TempDb::DbPath() const { return Dir() + "/contacts.db"; }
std::string TempDb::ConfigPath() const { return Dir() + "/engine.ini"; }

void TempDb::Exec(const std::string& sql) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open(DbPath().c_str(), &db);
    QVERIFY2(rc == SQLITE_OK, sqlite3_errstr(rc));
    char* err = nullptr;
    rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // The message is copied before sqlite3_free releases it. The check comes after the close,
    // since a failed QVERIFY2 returns at once.
    std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, msg.c_str());
}

void TempDb::CreateContacts(const std::vector<std::vector<std::string>>& rows) {
    Exec("CREATE TABLE TBLNORVELA (ID INTEGER PRIMARY KEY, NOME VARCHAR(30), "
         "COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20), "
         "TELEFONINO VARCHAR(20), FAX VARCHAR(20))");
    sqlite3* db = nullptr;
    sqlite3_open(DbPath().c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX) "
                       "VALUES (?,?,?,?,?,?)",
                       -1, &st, nullptr);
    for (const auto& row : rows) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(st);
        for (int i = 0; i < 6; ++i) {
            // A short row leaves the remaining columns null: {"Ada", "Rossi"} stores null from
            // EMAIL to FAX, while an empty string is stored as empty text.
            if (i < static_cast<int>(row.size()))
                sqlite3_bind_text(st, i + 1, row[i].c_str(), -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(st, i + 1);
        }
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void TempDb::WriteConfig(const std::string& text) {
    QFile f(QString::fromStdString(ConfigPath()));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
    f.close();
    setenv("NORVELA_ENGINE_CONFIG", ConfigPath().c_str(), 1);
}

// The extra lines fall in the [nvo] section unless they open another, and must bring their own
// line ends.
void TempDb::WriteDefaultAlias(const std::string& extraLines) {
    WriteConfig("[nvo]\nDRIVER=SQLITE\nPATH=" + DbPath() + "\n" + extraLines);
}

// SQL that doesn't prepare gives an empty list, just like a query without rows.
std::vector<std::string> TempDb::Query(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(DbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            // Copied now, as the next step invalidates the column's text.
            out.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

}  // namespace nv::test
