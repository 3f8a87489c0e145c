// The PostgreSQL floor's libpq work.
#include "pgfloor.h"

#include "postgresql/postgresqlcursor.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace nv::bench {

namespace {

using Cursor = engine::pg::PostgresqlCursor;

constexpr const char* kSelect =
    "SELECT id, nome, cognome, email, telefono, telefonino, fax FROM tblnorvela ";

std::string Sql(const char* tail) { return std::string(kSelect) + tail; }

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// What the driver's change answers first: its transaction and the server's
// timeline, for settling it after a lost answer.
constexpr const char* kXid =
    "pg_current_xact_id()::text || ':' || substr(pg_walfile_name(pg_current_wal_insert_lsn()), 1, "
    "8)";

}  // namespace

PgFloorSide::PgFloorSide(std::string socketDir, std::string database, std::string user,
                         std::string password, bool exactlyOnce)
    : socketDir_(std::move(socketDir)),
      database_(std::move(database)),
      user_(std::move(user)),
      password_(std::move(password)),
      exactlyOnce_(exactlyOnce) {}

PgFloorSide::~PgFloorSide() { Close(); }

void PgFloorSide::Open() {
    Close();
    const char* keys[] = {"host", "dbname", "user", "password", nullptr};
    const char* values[] = {socketDir_.c_str(), database_.c_str(), user_.c_str(), password_.c_str(),
                            nullptr};
    conn_ = PQconnectdbParams(keys, values, 0);
    if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn_));
    First();
}

void PgFloorSide::Close() {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    // Prepared statements belong to the server session. Names kept past it would make Run execute
    // statements the next connection does not have.
    prepared_.clear();
    ahead_.clear();
}

void PgFloorSide::OpenTable() { First(); }
void PgFloorSide::CloseTable() { ahead_.clear(); }

PGresult* PgFloorSide::Run(const char* name, const char* sql, int n, const char* const* values) {
    const std::string tag = std::string(name) + ";";
    PGresult* r = nullptr;
    if (prepared_.find(tag) == std::string::npos) {
        // The first run sends the prepare and the execution in one round trip.
        bool sent = PQenterPipelineMode(conn_) && PQsendPrepare(conn_, name, sql, n, nullptr) &&
                    PQsendQueryPrepared(conn_, name, n, values, nullptr, nullptr, 0) &&
                    PQpipelineSync(conn_);
        bool prepared = false;
        for (int part = 0; sent && part < 2; ++part) {
            while (PGresult* got = PQgetResult(conn_)) {
                if (part == 0) {
                    prepared = PQresultStatus(got) == PGRES_COMMAND_OK;
                    PQclear(got);
                } else if (!r) {
                    r = got;
                } else {
                    PQclear(got);
                }
            }
        }
        if (sent) PQclear(PQgetResult(conn_));  // the sync
        PQexitPipelineMode(conn_);
        if (!prepared) {
            PQclear(r);
            throw std::runtime_error(std::string(name) + ": " + PQerrorMessage(conn_));
        }
        prepared_ += tag;
    } else {
        r = PQexecPrepared(conn_, name, n, values, nullptr, nullptr, 0);
    }
    const ExecStatusType s = PQresultStatus(r);
    if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK) {
        const std::string message = PQerrorMessage(conn_);
        PQclear(r);
        throw std::runtime_error(std::string(name) + ": " + message);
    }
    return r;
}

PGresult* PgFloorSide::RunWrite(const char* name, const std::string& sql, int n,
                                const char* const* values) {
    if (!exactlyOnce_) return Run(name, sql.c_str(), n, values);
    const std::string tag = std::string(name) + ";";
    const bool prepare = prepared_.find(tag) == std::string::npos;
    bool sent = PQenterPipelineMode(conn_) == 1;
    if (prepare) sent = sent && PQsendPrepare(conn_, name, sql.c_str(), n, nullptr);
    sent = sent && PQsendQueryPrepared(conn_, name, n, values, nullptr, nullptr, 0) &&
           PQsendFlushRequest(conn_) && PQpipelineSync(conn_);
    PGresult* r = nullptr;
    bool failed = !sent;
    for (int part = prepare ? 0 : 1; sent && part < 2; ++part) {
        while (PGresult* got = PQgetResult(conn_)) {
            const ExecStatusType s = PQresultStatus(got);
            if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK) failed = true;
            if (part == 1 && !r)
                r = got;
            else
                PQclear(got);
        }
    }
    if (sent) PQclear(PQgetResult(conn_));  // the sync
    PQexitPipelineMode(conn_);
    if (failed) {
        PQclear(r);
        throw std::runtime_error(std::string(name) + ": " + PQerrorMessage(conn_));
    }
    if (prepare) prepared_ += tag;
    return r;
}

PgFloorSide::Entry PgFloorSide::Read(PGresult* r, int row, int first) {
    Entry e;
    e.key = PQgetvalue(r, row, first);
    for (int c = 0; c < kBoxCount; ++c) {
        e.texts[static_cast<std::size_t>(c)] = PQgetvalue(r, row, first + c + 1);
        if (PQgetisnull(r, row, first + c + 1)) e.nulls |= 1u << c;
    }
    return e;
}

int PgFloorSide::NextSpan(bool forward) {
    const std::int64_t now = NowMs();
    span_ = Cursor::NextSpan(span_, aheadForward_ == forward, now - fetchedAt_);
    fetchedAt_ = now;
    return span_;
}

void PgFloorSide::Fetch(const char* name, const char* sql, bool forward, bool fromKey) {
    // Must come before aheadForward_ is set below, since NextSpan compares the new direction with
    // the old one.
    const std::string limit = std::to_string(NextSpan(forward));
    const char* both[] = {at_.key.c_str(), limit.c_str()};
    const char* one[] = {limit.c_str()};
    PGresult* r = Run(name, sql, fromKey ? 2 : 1, fromKey ? both : one);
    aheadForward_ = forward;
    ahead_.clear();
    for (int i = 0; i < PQntuples(r); ++i) ahead_.push_back(Read(r, i, 0));
    PQclear(r);
}

void PgFloorSide::First() {
    span_ = 0;
    static const std::string sql = Sql("ORDER BY id LIMIT $1");
    Fetch("first", sql.c_str(), true, false);
    // On an empty table at_ keeps what it held.
    if (!ahead_.empty()) {
        at_ = ahead_.front();
        ahead_.pop_front();
    }
}

void PgFloorSide::Last() {
    span_ = 0;
    // Read in descending order, so the queue already holds the rows a following Prior wants.
    static const std::string sql = Sql("ORDER BY id DESC LIMIT $1");
    Fetch("last", sql.c_str(), false, false);
    if (!ahead_.empty()) {
        at_ = ahead_.front();
        ahead_.pop_front();
    }
}

void PgFloorSide::Step(bool forward) {
    // After a turn the queued rows lie on the wrong side: at id 5 with 6 and 7 queued, a step back
    // drops them and asks for ids below 5.
    if (ahead_.empty() || aheadForward_ != forward) {
        static const std::string next = Sql("WHERE id > $1 ORDER BY id LIMIT $2");
        static const std::string prior = Sql("WHERE id < $1 ORDER BY id DESC LIMIT $2");
        Fetch(forward ? "next" : "prior", (forward ? next : prior).c_str(), forward, true);
        if (ahead_.empty()) return;  // nothing beyond: the contact stays
    }
    at_ = ahead_.front();
    ahead_.pop_front();
}

void PgFloorSide::Next(int steps) {
    for (int i = 0; i < steps; ++i) Step(true);
}

void PgFloorSide::Prior(int steps) {
    for (int i = 0; i < steps; ++i) Step(false);
}

void PgFloorSide::CheckedNext() {
    // Rows read ahead too long ago are read again from the position.
    ahead_.clear();
    span_ = 0;
    Step(true);
}

void PgFloorSide::EditPost(const std::string& surname) {
    static const std::string byKey = Sql("WHERE id = $1");
    {
        const char* v[] = {at_.key.c_str()};
        PGresult* r = Run("bykey", byKey.c_str(), 1, v);
        if (PQntuples(r) == 1) at_ = Read(r, 0, 0);
        PQclear(r);
    }
    static const std::string blind =
        "UPDATE tblnorvela SET cognome = $1 WHERE id = $2 AND nome IS NOT DISTINCT FROM $3"
        " AND cognome IS NOT DISTINCT FROM $4 AND email IS NOT DISTINCT FROM $5"
        " AND telefono IS NOT DISTINCT FROM $6 AND telefonino IS NOT DISTINCT FROM $7"
        " AND fax IS NOT DISTINCT FROM $8";
    static const std::string settled =
        blind + " RETURNING " + kXid + ", id, nome, cognome, email, telefono, telefonino, fax";
    const std::string& update = exactlyOnce_ ? settled : blind;
    const char* v[8] = {surname.c_str(), at_.key.c_str()};
    for (int c = 0; c < kBoxCount; ++c)
        v[c + 2] =
            (at_.nulls & (1u << c)) ? nullptr : at_.texts[static_cast<std::size_t>(c)].c_str();
    PGresult* r = RunWrite("update", update, 8, v);
    const bool one = std::string(PQcmdTuples(r)) == "1";
    PQclear(r);
    if (!one) throw std::runtime_error("floor: the edited row was not found");
    at_.texts[1] = surname;
    ahead_.clear();
}

void PgFloorSide::InsertPost(const ContactTexts& c) {
    static const std::string head =
        "INSERT INTO tblnorvela (nome, cognome, email, telefono, telefonino, fax)"
        " VALUES ($1, $2, $3, $4, $5, $6) RETURNING ";
    static const std::string blind = head + "id";
    static const std::string settled =
        head + kXid + ", id, nome, cognome, email, telefono, telefonino, fax";
    const std::string& insert = exactlyOnce_ ? settled : blind;
    const char* v[kBoxCount];
    for (int i = 0; i < kBoxCount; ++i) v[i] = c[static_cast<std::size_t>(i)].c_str();
    PGresult* r = RunWrite("insert", insert, kBoxCount, v);
    at_.key = PQgetvalue(r, 0, exactlyOnce_ ? 1 : 0);
    at_.texts = c;
    at_.nulls = 0;
    PQclear(r);
    ahead_.clear();
    span_ = 0;
}

void PgFloorSide::Delete() {
    // The delete and the row that takes its place, in one statement.
    static const std::string rows =
        "n.* FROM ((SELECT 1 AS side, id, nome, cognome, email, telefono, telefonino, fax"
        " FROM tblnorvela WHERE id > $1 ORDER BY id LIMIT 1) UNION ALL"
        " (SELECT -1, id, nome, cognome, email, telefono, telefonino, fax"
        " FROM tblnorvela WHERE id < $1 ORDER BY id DESC LIMIT 1)) AS n";
    static const std::string head =
        "WITH gone AS (DELETE FROM tblnorvela WHERE id = $1 RETURNING id) SELECT ";
    static const std::string blind = head + rows;
    static const std::string settled = head + kXid + ", " + rows;
    const std::string& remove = exactlyOnce_ ? settled : blind;
    const char* v[] = {at_.key.c_str()};
    PGresult* r = RunWrite("delete", remove, 1, v);
    ahead_.clear();
    span_ = 0;
    const int side = exactlyOnce_ ? 1 : 0;
    int take = -1;
    for (int i = 0; i < PQntuples(r); ++i)
        if (take < 0 || std::string(PQgetvalue(r, i, side)) == "1") take = i;
    if (take >= 0) at_ = Read(r, take, side + 1);
    PQclear(r);
}

void PgFloorSide::Find(const std::string& text) {
    static const std::string find =
        Sql("WHERE id > $1 AND (nome ILIKE $2 OR cognome ILIKE $2 OR email ILIKE $2 OR telefono "
            "ILIKE $2"
            " OR telefonino ILIKE $2 OR fax ILIKE $2) ORDER BY id LIMIT 1");
    const std::string pattern = "%" + text + "%";
    const char* v[] = {at_.key.c_str(), pattern.c_str()};
    PGresult* r = Run("find", find.c_str(), 2, v);
    const bool found = PQntuples(r) == 1;
    if (found) at_ = Read(r, 0, 0);
    PQclear(r);
    if (!found) throw std::runtime_error("floor: no contact holds " + text);
    ahead_.clear();
    span_ = 0;
}

void PgFloorSide::Refresh() {
    static const std::string byKey = Sql("WHERE id = $1");
    const char* v[] = {at_.key.c_str()};
    PGresult* r = Run("bykey", byKey.c_str(), 1, v);
    if (PQntuples(r) == 1) at_ = Read(r, 0, 0);
    PQclear(r);
    ahead_.clear();
    span_ = 0;
}

}  // namespace nv::bench
