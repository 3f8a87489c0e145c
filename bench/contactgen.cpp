// Invented contacts for the benchmark, from a fixed-seed generator so that
// every run measures the same file.
#include "contactgen.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace nv::bench {
namespace {

const char* const kFirst[] = {"Lidia",   "Bruno", "Marta",  "Enrico", "Giada",   "Tobia", "Ilaria",
                              "Corrado", "Noemi", "Fausto", "Petra",  "Ottavio", "Selma", "Dario",
                              "Ines",    "Rocco", "Vera",   "Amos",   "Livia",   "Zeno"};
const char* const kLast[] = {"Ferrante", "Castaldi",  "Moretto", "Valli",   "Sartori",
                             "Bellomo",  "Carrara",   "Nardini", "Ruggeri", "Fabbro",
                             "Leone",    "Marchetti", "Orsini",  "Pagano",  "Quaranta",
                             "Serra",    "Tosi",      "Urbani",  "Vitale",  "Zanetti"};
const char* const kDomain[] = {"example.org", "example.net", "example.com", "posta.example",
                               "mail.example"};

// A xorshift generator: the same seed gives the same sequence. The state must not be 0, since
// shifts and xors would then yield 0 forever.
struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // Gives 0 to n - 1; n must not be 0.
    unsigned pick(unsigned n) { return static_cast<unsigned>(next() % n); }
};

// Lets pass the three codes that mean success for a call or a step, and turns the others into an
// exception with the connection's message.
void Check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The numbers are padded with zeros to a fixed width: draws of 42 and 7 with prefix "011" give
// "011 042 0007".
std::string Phone(Rng& r, const char* prefix) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s %03u %04u", prefix, r.pick(1000), r.pick(10000));
    return buf;
}

}  // namespace

std::string EnsureContactDb(const std::string& cacheDir, long n) {
    std::filesystem::create_directories(cacheDir);
    std::string path = cacheDir + "/contacts-" + std::to_string(n) + ".db";
    // The name depends on n alone, so a change to the generator or the schema shows only once the
    // cached file is deleted.
    if (std::filesystem::exists(path)) return path;
    std::string tmp = path + ".part";
    // A leftover from an interrupted run would make CREATE TABLE fail.
    std::filesystem::remove(tmp);

    sqlite3* db = nullptr;
    Check(sqlite3_open(tmp.c_str(), &db), db, "open");
    // Without a journal or syncs a crash may ruin the file, but it would still bear the temporary
    // name and be removed by the next run.
    Check(sqlite3_exec(db,
                       "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                       "CREATE TABLE TBLNORVELA (ID INTEGER PRIMARY KEY, NOME VARCHAR(30), "
                       "COGNOME VARCHAR(30), EMAIL VARCHAR(60), TELEFONO VARCHAR(20), "
                       "TELEFONINO VARCHAR(20), FAX VARCHAR(20)); BEGIN;",
                       nullptr, nullptr, nullptr),
          db, "schema");
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO, "
                             "TELEFONINO, FAX) VALUES (?,?,?,?,?,?)",
                             -1, &st, nullptr),
          db, "prepare");
    Rng rng{0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(n)};
    for (long i = 0; i < n; ++i) {
        std::string first = kFirst[rng.pick(20)];
        std::string last = kLast[rng.pick(20)];
        std::string mail = first + "." + last + std::to_string(i % 97) + "@" + kDomain[rng.pick(5)];
        for (char& c : mail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string tel = Phone(rng, "011");
        std::string mob = Phone(rng, "333");
        sqlite3_bind_text(st, 1, first.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, last.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, mail.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, tel.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, mob.c_str(), -1, SQLITE_TRANSIENT);
        // About one contact in four gets a fax. SQLITE_TRANSIENT makes SQLite copy the text, which
        // is needed here because fax is gone before the step.
        if (rng.pick(4) == 0) {
            std::string fax = Phone(rng, "011");
            sqlite3_bind_text(st, 6, fax.c_str(), -1, SQLITE_TRANSIENT);
        } else {
            // Bindings survive sqlite3_reset, so without this the previous contact's fax would be
            // stored again.
            sqlite3_bind_null(st, 6);
        }
        Check(sqlite3_step(st), db, "insert");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
    // Renamed only after the commit and close, so the final name never stands for a half-filled
    // table.
    std::filesystem::rename(tmp, path);
    return path;
}

}  // namespace nv::bench
