// The PostgreSQL driver's connection: connect with a bounded wait, run
// parameterised statements through statements prepared once and kept, and
// remember when the server has gone.
#include "postgresql/postgresqlconnection.h"

#include "postgresql/postgresqlerrors.h"

#include <poll.h>

#include <cctype>
#include <cerrno>
#include <chrono>

namespace nv::engine::pg {

namespace {

constexpr int kConnectTimeoutSeconds = 10;

// Notices (warnings, hints) of the server are not shown nor logged.
void IgnoreNotice(void*, const char*) {}

bool ValidSslMode(const std::string& mode) {
    for (const char* m : {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"})
        if (mode == m) return true;
    return false;
}

bool ValidPort(const std::string& port) {
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    int n = std::stoi(port);
    return n >= 1 && n <= 65535;
}

// Drives a started connection to its end, waiting at most the time-out.
Status Complete(PGconn* conn) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(kConnectTimeoutSeconds);
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED || PQstatus(conn) == CONNECTION_BAD)
            return StatusFromConnect(conn);
        pollfd fd{};
        fd.fd = PQsocket(conn);
        if (fd.fd < 0) return StatusFromConnect(conn);
        fd.events = state == PGRES_POLLING_READING ? POLLIN : POLLOUT;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Status::Error(code::ServerUnreachable, "timeout expired while connecting");
        int n = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (n < 0 && errno != EINTR)
            return Status::Error(code::ServerUnreachable, "cannot wait for the server");
        if (n <= 0) continue;  // interrupted, or the deadline check above ends the wait
        state = PQconnectPoll(conn);
    }
    return Status::OK();
}

}  // namespace

Status PostgresqlConnection::Open(const ParamList& params, const std::string& password,
                                  std::shared_ptr<PostgresqlConnection>* out) {
    const std::string host = ParamValue(params, "SERVER NAME");
    const std::string port = ParamValue(params, "PORT");
    const std::string dbname = ParamValue(params, "DATABASE NAME");
    const std::string user = ParamValue(params, "USER NAME");
    std::string sslmode = ParamValue(params, "SSL MODE");
    if (sslmode.empty()) sslmode = "prefer";
    for (char& ch : sslmode) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (dbname.empty()) return Status::Error(code::MissingParameter, "DATABASE NAME");
    if (!port.empty() && !ValidPort(port))
        return Status::Error(code::InvalidParameter, "PORT=" + port);
    if (!ValidSslMode(sslmode)) return Status::Error(code::InvalidParameter, "SSL MODE=" + sslmode);

    const std::string timeout = std::to_string(kConnectTimeoutSeconds);
    // Each value goes to its own keyword; expand_dbname=0 keeps a database
    // name from being read as a connection string.
    // The values point into strings that live until libpq has copied them.
    std::vector<const char*> keys, values;
    auto add = [&](const char* key, const char* value) {
        if (!value || !*value) return;
        keys.push_back(key);
        values.push_back(value);
    };
    add("host", host.c_str());
    add("port", port.c_str());
    add("dbname", dbname.c_str());
    add("user", user.c_str());
    add("password", password.c_str());
    add("sslmode", sslmode.c_str());
    add("connect_timeout", timeout.c_str());
    add("client_encoding", "UTF8");
    add("application_name", "Norvela");
    // The session's settings travel with the start-up packet: dates and times
    // as ISO text, and a row that another session keeps locked reported
    // (RecordLocked) instead of stopping the program.
    add("options", "-c DateStyle=ISO,YMD -c IntervalStyle=iso_8601 -c lock_timeout=10s");
    keys.push_back(nullptr);
    values.push_back(nullptr);

    PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn) return Status::Error(code::OutOfMemory, "cannot allocate a PostgreSQL connection");
    PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
    // Verbose, so that a refusal during set-up names its SQLSTATE.
    PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
    Status st = Complete(conn);
    if (!st.ok()) {
        PQfinish(conn);
        return st;
    }
    PQsetErrorVerbosity(conn, PQERRORS_DEFAULT);
    *out = std::make_shared<PostgresqlConnection>(conn);
    return Status::OK();
}

PostgresqlConnection::PostgresqlConnection(PGconn* conn) : conn_(conn) {}

PostgresqlConnection::~PostgresqlConnection() { close(); }

void PostgresqlConnection::close() {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
}

std::string PostgresqlConnection::QuoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

Status PostgresqlConnection::usable() const {
    if (!conn_) return Status::Error(code::NotOpen, "the database is closed");
    if (lost_) return Status::Error(code::ConnectionLost, "the connection was lost earlier");
    return Status::OK();
}

Status PostgresqlConnection::check(PGresult* result, Result* out) {
    Result owned(result);
    ExecStatusType s = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY) {
        if (PQstatus(conn_) == CONNECTION_BAD) lost_ = true;
        if (out) *out = std::move(owned);
        return Status::OK();
    }
    return StatusFromResult(conn_, result, &lost_);
}

namespace {

// libpq's view of a statement's parameters.
struct ParamArrays {
    explicit ParamArrays(const std::vector<Param>& params) {
        for (const Param& p : params) {
            values.push_back(p.null ? nullptr : p.data.c_str());
            lengths.push_back(static_cast<int>(p.data.size()));
            formats.push_back(p.binary ? 1 : 0);
        }
    }
    int count() const { return static_cast<int>(values.size()); }
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
};

std::string SqlStateOf(const PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

}  // namespace

PostgresqlConnection::Kept* PostgresqlConnection::find(const std::string& sql) {
    for (Kept& k : kept_)
        if (k.sql == sql) return &k;
    return nullptr;
}

PostgresqlConnection::Kept* PostgresqlConnection::remember(const std::string& sql) {
    if (kept_.size() >= kKeptStatements) {
        auto oldest = kept_.begin();
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->used < oldest->used) oldest = it;
        dropped_.push_back(oldest->name);
        kept_.erase(oldest);
    }
    kept_.push_back(Kept{sql, "nv" + std::to_string(++serial_), ++clock_});
    return &kept_.back();
}

void PostgresqlConnection::forget(const std::string& name) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if (it->name == name) {
            kept_.erase(it);
            return;
        }
}

Status PostgresqlConnection::exec(const std::string& sql, const std::vector<Param>& params,
                                  Result* out) {
    Status st = usable();
    if (!st.ok()) return st;
    Kept* kept = dropped_.empty() ? find(sql) : nullptr;
    if (!kept) {
        std::vector<Batched> batch{Batched{sql, params, out}};
        return execBatch(batch);
    }
    // A statement run before: only its values go to the server.
    kept->used = ++clock_;
    ++roundTrips_;
    const ParamArrays a(params);
    PGresult* r = PQexecPrepared(conn_, kept->name.c_str(), a.count(), a.values.data(),
                                 a.lengths.data(), a.formats.data(), 0);
    const std::string state = SqlStateOf(r);
    // Gone from the server (a DISCARD), or its result no longer fits the
    // table: prepared again on the next run.
    if (state == "26000") forget(kept->name);
    if (state == "0A000") {
        dropped_.push_back(kept->name);
        forget(kept->name);
    }
    return check(r, out);
}

Status PostgresqlConnection::execBatch(std::vector<Batched>& batch) {
    Status st = usable();
    if (!st.ok()) return st;
    ++roundTrips_;
    // Everything goes out in one pipeline: for each statement its prepare
    // (the first time) and its execution, then a sync; then, as a
    // transaction of their own, the dropped statements' DEALLOCATEs.
    if (!PQenterPipelineMode(conn_)) return StatusFromResult(conn_, nullptr, &lost_);
    struct Sent {
        std::string name;
        bool prepare = false;
        Result* out = nullptr;
    };
    std::vector<Sent> sent;
    bool sendFailed = false;
    for (Batched& b : batch) {
        Sent s;
        s.out = b.out;
        if (Kept* k = find(b.sql)) {
            k->used = ++clock_;
            s.name = k->name;
        } else {
            s.name = remember(b.sql)->name;
            s.prepare = true;
            if (!PQsendPrepare(conn_, s.name.c_str(), b.sql.c_str(), 0, nullptr)) sendFailed = true;
        }
        const ParamArrays a(b.params);
        if (!PQsendQueryPrepared(conn_, s.name.c_str(), a.count(), a.values.data(), a.lengths.data(),
                                 a.formats.data(), 0))
            sendFailed = true;
        sent.push_back(std::move(s));
    }
    const std::vector<std::string> dropping = dropped_;
    bool syncs = PQpipelineSync(conn_) == 1;
    for (const std::string& name : dropping)
        if (!PQsendQueryParams(conn_, ("DEALLOCATE " + name).c_str(), 0, nullptr, nullptr, nullptr,
                               nullptr, 0))
            sendFailed = true;
    if (!dropping.empty()) syncs = PQpipelineSync(conn_) == 1 && syncs;

    // The results come in the order sent; each is followed by a null.
    Status first;
    auto take = [&](Result* out, bool* good) {
        bool any = false;
        while (PGresult* r = PQgetResult(conn_)) {
            any = true;
            Status one = check(r, out);
            if (!one.ok()) {
                *good = false;
                if (first.ok()) first = one;
            }
        }
        if (!any) {
            // No answer at all: the connection broke under the pipeline.
            *good = false;
            if (first.ok()) first = StatusFromResult(conn_, nullptr, &lost_);
        }
    };
    auto endSync = [&] {
        if (PGresult* r = PQgetResult(conn_)) PQclear(r);  // PGRES_PIPELINE_SYNC
    };
    for (const Sent& s : sent) {
        bool good = true;
        if (s.prepare) {
            take(nullptr, &good);
            if (!good) forget(s.name);
        }
        good = true;
        take(s.out, &good);
    }
    endSync();
    if (!dropping.empty()) {
        for (std::size_t i = 0; i < dropping.size(); ++i) {
            bool good = true;
            Status kept = first;
            take(nullptr, &good);
            first = kept;  // a DEALLOCATE's own failure is nobody's concern
        }
        endSync();
        dropped_.erase(dropped_.begin(), dropped_.begin() + static_cast<std::ptrdiff_t>(dropping.size()));
    }
    if (!PQexitPipelineMode(conn_) && first.ok()) first = StatusFromResult(conn_, nullptr, &lost_);
    if ((sendFailed || !syncs) && first.ok()) first = StatusFromResult(conn_, nullptr, &lost_);
    return first;
}

Status PostgresqlConnection::execScript(const std::string& sql) {
    Status st = usable();
    if (!st.ok()) return st;
    // A script of several statements yields one result per statement; the
    // first failure ends it, and every result is read so none is left behind.
    if (!PQsendQuery(conn_, sql.c_str())) return StatusFromResult(conn_, nullptr, &lost_);
    Status first;
    while (PGresult* r = PQgetResult(conn_)) {
        Status one = check(r, nullptr);
        if (first.ok() && !one.ok()) first = one;
        if (lost_) break;
    }
    return first;
}

Status PostgresqlConnection::startTransaction() {
    if (transaction_) return Status::Error(code::InTransaction);
    Status st = execScript("BEGIN ISOLATION LEVEL READ COMMITTED");
    if (st.ok()) transaction_ = true;
    return st;
}

Status PostgresqlConnection::commitTransaction() {
    if (!transaction_) return Status::Error(code::NoTransaction);
    transaction_ = false;
    Status st = usable();
    if (!st.ok()) return st;
    // The server answers a COMMIT of a spoilt transaction by rolling it
    // back without an error: that is a failure here.
    if (PQtransactionStatus(conn_) == PQTRANS_INERROR) {
        execScript("ROLLBACK");
        return Status::Error(code::NoTransaction, "rolled back after an earlier failure");
    }
    st = execScript("COMMIT");
    if (!st.ok() && PQtransactionStatus(conn_) != PQTRANS_IDLE) execScript("ROLLBACK");
    return st;
}

Status PostgresqlConnection::rollbackTransaction() {
    if (!transaction_) return Status::Error(code::NoTransaction);
    transaction_ = false;
    return execScript("ROLLBACK");
}

}  // namespace nv::engine::pg
