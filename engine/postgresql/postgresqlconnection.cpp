// The PostgreSQL driver's session: connect and exchange with bounded waits,
// run parameterised statements through statements prepared once and kept,
// commit each change with its transaction's id told first, and find out
// after a loss what became of a change whose commit went unconfirmed.
#include "postgresql/postgresqlconnection.h"

#include "core/text.h"
#include "postgresql/postgresqlerrors.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <thread>
#include <utility>

namespace nv::engine::pg {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point AnswerDeadline() {
    return Clock::now() + std::chrono::seconds(PostgresqlConnection::kAnswerSeconds);
}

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

// The items of a comma-separated list, each trimmed.
std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> items;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = list.find(',', from);
        items.push_back(
            Trim(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
        if (comma == std::string::npos) return items;
        from = comma + 1;
    }
}

// SERVER NAME and PORT as libpq's host and port lists: several servers
// tried in turn, with one port for all or one each. A list with an empty
// item, a port that is no port or a count of ports that fits neither is
// refused as an invalid parameter.
Status HostList(const std::string& hosts, const std::string& ports, std::string* hostOut,
                std::string* portOut) {
    hostOut->clear();
    portOut->clear();
    std::vector<std::string> h, p;
    if (!hosts.empty()) {
        h = SplitList(hosts);
        for (const std::string& item : h)
            if (item.empty()) return Status::Error(code::InvalidParameter, "SERVER NAME=" + hosts);
    }
    if (!ports.empty()) {
        p = SplitList(ports);
        for (const std::string& item : p)
            if (!ValidPort(item)) return Status::Error(code::InvalidParameter, "PORT=" + ports);
        const std::size_t servers = h.empty() ? 1 : h.size();
        if (p.size() != 1 && p.size() != servers)
            return Status::Error(code::InvalidParameter, "PORT=" + ports);
    }
    auto join = [](const std::vector<std::string>& items) {
        std::string out;
        for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
        return out;
    };
    *hostOut = join(h);
    *portOut = join(p);
    return Status::OK();
}

// TARGET SESSION as libpq's target_session_attrs: which of the listed
// servers a session may go to. Of several servers the default is the
// primary, the one that takes writes; an alias of one server goes to it
// whatever it is (a standby's tables open read-only).
bool TargetSession(const std::string& value, bool severalServers, std::string* out) {
    static const struct {
        const char* name;
        const char* attrs;
    } kTargets[] = {{"PRIMARY", "primary"},
                    {"ANY", "any"},
                    {"STANDBY", "standby"},
                    {"PREFER STANDBY", "prefer-standby"}};
    if (value.empty()) {
        *out = severalServers ? "primary" : "any";
        return true;
    }
    for (const auto& t : kTargets)
        if (SameText(value, t.name)) {
            *out = t.attrs;
            return true;
        }
    return false;
}

// Waits until the session's socket can be read (or, with write, written)
// or the deadline passes: 1 ready, 0 deadline, -1 no socket or a failure.
int WaitSocket(PGconn* conn, bool write, Clock::time_point deadline) {
    pollfd fd{};
    fd.fd = PQsocket(conn);
    if (fd.fd < 0) return -1;
    fd.events = static_cast<short>(POLLIN | (write ? POLLOUT : 0));
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0) left = 0;
        const int n = ::poll(&fd, 1, static_cast<int>(left));
        if (n > 0) return 1;
        if (n == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

// Drives a started connection to its end, waiting at most the time-out for
// each of the servers it may try.
Status Complete(PGconn* conn, int servers) {
    const auto deadline =
        Clock::now() + std::chrono::seconds(PostgresqlConnection::kConnectSeconds * servers);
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

// The session's settings: dates and times as ISO text; a row that another
// session keeps locked reported (RecordLocked) instead of stopping the
// program; a statement the server works on too long cancelled by the server
// itself, before we stop waiting; the work of a session we left dropped by
// the server; no parallel plans, whose workers would give the rows of a
// window by address in no set order (the session's reads are all small);
// and each kept statement planned once, not again for every run's values.
struct Setting {
    const char* name;
    const char* packed;  // as the start-up packet's options write it
    const char* value;
};
constexpr Setting kSettings[] = {
    {"DateStyle", "ISO,YMD", "ISO, YMD"},
    {"IntervalStyle", "iso_8601", "iso_8601"},
    {"lock_timeout", "5s", "5s"},
    {"statement_timeout", "8s", "8s"},
    {"client_connection_check_interval", "2s", "2s"},
    {"max_parallel_workers_per_gather", "0", "0"},
    {"plan_cache_mode", "force_generic_plan", "force_generic_plan"},
};

// Whether a failed connection was refused for the start-up packet's
// options: a connection pooler (pgbouncer) that takes none.
bool RefusedOptions(PGconn* conn) {
    const char* message = PQerrorMessage(conn);
    return message &&
           std::string(message).find("unsupported startup parameter") != std::string::npos;
}

// A new session under the alias parameters; *out is null on failure.
// pooled leaves the settings out of the start-up packet.
Status ConnectOnce(const ParamList& params, const std::string& password, bool pooled, PGconn** out,
                   bool* refusedOptions) {
    *out = nullptr;
    *refusedOptions = false;
    const std::string dbname = ParamValue(params, "DATABASE NAME");
    const std::string user = ParamValue(params, "USER NAME");
    std::string sslmode = ParamValue(params, "SSL MODE");
    if (sslmode.empty()) sslmode = "prefer";
    for (char& ch : sslmode) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (dbname.empty()) return Status::Error(code::MissingParameter, "DATABASE NAME");
    std::string host, port, target;
    Status listed =
        HostList(ParamValue(params, "SERVER NAME"), ParamValue(params, "PORT"), &host, &port);
    if (!listed.ok()) return listed;
    if (!ValidSslMode(sslmode)) return Status::Error(code::InvalidParameter, "SSL MODE=" + sslmode);
    const std::string targetParam = ParamValue(params, "TARGET SESSION");
    if (!TargetSession(targetParam, host.find(',') != std::string::npos, &target))
        return Status::Error(code::InvalidParameter, "TARGET SESSION=" + targetParam);

    const std::string timeout = std::to_string(PostgresqlConnection::kConnectSeconds);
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
    add("target_session_attrs", target.c_str());
    add("connect_timeout", timeout.c_str());
    add("client_encoding", "UTF8");
    add("application_name", "Norvela");
    // Over TCP, a peer that has gone is noticed by the system too.
    add("keepalives", "1");
    add("keepalives_idle", "5");
    add("keepalives_interval", "2");
    add("keepalives_count", "3");
    add("tcp_user_timeout", "12000");
    // The session's settings travel with the start-up packet, except through
    // a connection pooler, which refuses them there (see kPooledSettings).
    std::string options;
    if (!pooled) {
        for (const Setting& setting : kSettings)
            options += std::string(options.empty() ? "" : " ") + "-c " + setting.name + "=" +
                       setting.packed;
        add("options", options.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    // From here on the password is inside libpq too.
    if (!password.empty()) KeepSecretsIn();
    PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn) return Status::Error(code::OutOfMemory, "cannot allocate a PostgreSQL connection");
    PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
    // Verbose, so that a refusal during set-up names its SQLSTATE.
    PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
    Status st = Complete(conn, static_cast<int>(std::count(host.begin(), host.end(), ',')) + 1);
    if (!st.ok()) {
        *refusedOptions = !pooled && RefusedOptions(conn);
        PQfinish(conn);
        return st;
    }
    PQsetErrorVerbosity(conn, PQERRORS_DEFAULT);
    // A password libpq found itself (a password file, the environment) is
    // inside it as well.
    if (PQconnectionUsedPassword(conn)) KeepSecretsIn();
    // Nothing sent or awaited may block: every wait has its deadline.
    PQsetnonblocking(conn, 1);
    *out = conn;
    return Status::OK();
}

// A new session; through a connection pooler (*pooled), the settings go
// with every exchange instead of the start-up packet.
Status Connect(const ParamList& params, const std::string& password, PGconn** out, bool* pooled) {
    bool refused = false;
    Status st = ConnectOnce(params, password, false, out, &refused);
    *pooled = false;
    if (st.ok() || !refused) return st;
    *pooled = true;
    return ConnectOnce(params, password, true, out, &refused);
}

// Through a pooler, consecutive transactions of one client may run on
// different server sessions: the settings are given to each exchange's
// own transaction, as its first statement.
const std::string& PooledSettings() {
    static const std::string sql = [] {
        std::string text = "SELECT";
        for (const Setting& setting : kSettings)
            text += std::string(text.size() > 6 ? ", " : " ") + "set_config('" + setting.name +
                    "', '" + setting.value + "', true)";
        return text;
    }();
    return sql;
}

// Sends what libpq holds for the server by the deadline: 1 sent, 0 the
// deadline passed, -1 a failure.
int FlushBy(PGconn* conn, Clock::time_point deadline) {
    for (;;) {
        const int left = PQflush(conn);
        if (left <= 0) return left == 0 ? 1 : -1;
        const int w = WaitSocket(conn, true, deadline);
        if (w <= 0) return w;
        // Reading what came keeps the server from waiting on us.
        if (!PQconsumeInput(conn)) return -1;
    }
}

// The next result, waiting for it until the deadline: 1 with *out (null at
// the end of a statement's results, or once the connection has failed), 0
// when the deadline passed.
int ResultBy(PGconn* conn, Clock::time_point deadline, PGresult** out) {
    *out = nullptr;
    while (PQisBusy(conn)) {
        const int w = WaitSocket(conn, false, deadline);
        if (w == 0) return 0;
        if (w < 0 || !PQconsumeInput(conn)) break;  // the result tells of the failure
    }
    *out = PQgetResult(conn);
    return 1;
}

// What each answer of a change's exchange is.
enum Step { kPrepare, kWrite, kSync };

enum class Read { Done, Broken, Waiting };

// Reads the answers of a change's exchange as far as they come by the
// deadline: Done once the sync came, Broken when the session ended first.
Read ReadAnswers(PGconn* conn, Clock::time_point deadline, WriteAnswers& a) {
    bool started = false;  // a result of the step at hand was read
    while (a.at < a.count) {
        PGresult* raw = nullptr;
        if (ResultBy(conn, deadline, &raw) == 0) return Read::Waiting;
        Result r(raw);
        const int step = a.steps[a.at];
        if (!r) {
            if (PQstatus(conn) == CONNECTION_BAD && (!started || step == kSync)) {
                bool lost = false;
                if (a.loss.ok()) a.loss = StatusFromResult(conn, nullptr, &lost);
                return Read::Broken;
            }
            ++a.at;  // the end of a statement's results
            started = false;
            continue;
        }
        started = true;
        const ExecStatusType s = PQresultStatus(r.get());
        if (step == kSync) {
            if (s != PGRES_PIPELINE_SYNC) {
                bool lost = false;
                if (a.loss.ok()) a.loss = StatusFromResult(conn, r.get(), &lost);
                return Read::Broken;
            }
            ++a.at;
            continue;
        }
        if (s == PGRES_PIPELINE_ABORTED) continue;  // skipped after a refusal
        if (s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK) {
            if (step == kWrite) {
                // The change's first column is its transaction's id.
                if (PQntuples(r.get()) > 0 && PQnfields(r.get()) > 0) {
                    // "xid:timeline"
                    const char* told = PQgetvalue(r.get(), 0, 0);
                    const char* colon = std::strchr(told, ':');
                    a.xid.assign(
                        told, colon ? static_cast<std::size_t>(colon - told) : std::strlen(told));
                    a.timeline.assign(colon ? colon + 1 : "");
                }
                a.rows = std::move(r);
            }
            continue;
        }
        bool lost = false;
        Status refusal = StatusFromResult(conn, r.get(), &lost);
        if (lost) {
            if (a.loss.ok()) a.loss = refusal;
            return Read::Broken;
        }
        if (a.failure.ok()) a.failure = refusal;
    }
    return Read::Done;
}

// What a lost change's answer says of it.
constexpr const char* kNotSaved = "The change was not saved.";
constexpr const char* kAskAgain =
    "Posting it again finds out whether it was saved; it is never saved twice.";

// A lost session's answer, with a last line on the change.
Status Explained(Status status, Code code, const char* next) {
    status.add(code, next);
    return status;
}

}  // namespace

Status PostgresqlConnection::Open(const ParamList& params, const std::string& password,
                                  std::shared_ptr<PostgresqlConnection>* out) {
    PGconn* conn = nullptr;
    bool pooled = false;
    Status st = Connect(params, password, &conn, &pooled);
    if (!st.ok()) return st;
    *out = std::make_shared<PostgresqlConnection>(conn, pooled);
    return Status::OK();
}

PostgresqlConnection::PostgresqlConnection(PGconn* conn, bool pooled)
    : conn_(conn), pooled_(pooled) {}

PostgresqlConnection::~PostgresqlConnection() { close(); }

void PostgresqlConnection::close() {
    forgetWrite();
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    closed_ = true;
    lost_ = false;
}

void PostgresqlConnection::giveUp() {
    queued_ = 0;
    copySql_.clear();
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    lost_ = true;
}

Status PostgresqlConnection::timedOut() {
    giveUp();
    return Status::Error(code::ServerTimeout, "No answer within " + std::to_string(kAnswerSeconds) +
                                                  " seconds: the session was given up.");
}

Status PostgresqlConnection::reconnect(const ParamList& params, const std::string& password) {
    if (closed_) return Status::Error(code::NotOpen, "the database is closed");
    PGconn* fresh = nullptr;
    bool pooled = false;
    Status st = Connect(params, password, &fresh, &pooled);
    if (!st.ok()) return st;
    pooled_ = pooled;
    if (conn_) PQfinish(conn_);
    conn_ = fresh;
    lost_ = false;
    // The new session has none of the old one's statements, nor its
    // transaction.
    kept_.clear();
    transaction_ = false;
    queued_ = 0;
    copySql_.clear();
    dropped_.clear();
    ++writes_;
    return Status::OK();
}

std::string PostgresqlConnection::QuoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string PostgresqlConnection::where() const {
    if (!conn_) return {};
    auto text = [](const char* t) { return std::string(t ? t : ""); };
    return text(PQhost(conn_)) + ":" + text(PQport(conn_)) + "/" + text(PQdb(conn_)) + "@" +
           text(PQuser(conn_));
}

Status PostgresqlConnection::usable() const {
    if (closed_) return Status::Error(code::NotOpen, "the database is closed");
    if (lost_ || !conn_) return Status::ConnectionLost("the connection was lost earlier");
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

// libpq's view of a statement's parameters: on the stack for the usual
// few, so that a write allocates nothing for them.
struct ParamArrays {
    static constexpr std::size_t kInPlace = 32;
    explicit ParamArrays(const std::vector<Param>& params) : n(params.size()) {
        if (n > kInPlace) {
            moreValues.resize(n);
            moreLengths.resize(n);
            moreFormats.resize(n);
        }
        const char** v = n > kInPlace ? moreValues.data() : inValues;
        int* l = n > kInPlace ? moreLengths.data() : inLengths;
        int* f = n > kInPlace ? moreFormats.data() : inFormats;
        for (std::size_t i = 0; i < n; ++i) {
            const Param& p = params[i];
            v[i] = p.null ? nullptr : p.text().c_str();
            l[i] = static_cast<int>(p.text().size());
            f[i] = p.binary ? 1 : 0;
        }
        values = v;
        lengths = l;
        formats = f;
    }
    int count() const { return static_cast<int>(n); }
    std::size_t n;
    const char* const* values = nullptr;
    const int* lengths = nullptr;
    const int* formats = nullptr;
    const char* inValues[kInPlace];
    int inLengths[kInPlace];
    int inFormats[kInPlace];
    std::vector<const char*> moreValues;
    std::vector<int> moreLengths, moreFormats;
};

std::string SqlStateOf(const PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

}  // namespace

PostgresqlConnection::Kept* PostgresqlConnection::find(const std::string& sql) {
    if (pooled_) return nullptr;
    for (Kept& k : kept_)
        if (k.sql == sql) return &k;
    return nullptr;
}

PostgresqlConnection::Kept* PostgresqlConnection::remember(const std::string& sql) {
    if (pooled_) {
        // Through a pooler the next exchange may meet another server
        // session: only the unnamed statement, prepared anew each time.
        unnamed_ = Kept{sql, "", ++clock_};
        return &unnamed_;
    }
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
    if ((queued_ || !copySql_.empty()) && !(st = finishPending()).ok()) return st;
    lastSql_ = sql;
    lastParams_ = params;
    for (auto& p : lastParams_)  // kept past the call: its own copy of the text
        if (p.borrowed) p.data = *std::exchange(p.borrowed, nullptr);
    Kept* kept = dropped_.empty() ? find(sql) : nullptr;
    if (!kept) {
        std::vector<Batched> batch{Batched{sql, params, out}};
        return execBatch(batch);
    }
    // A statement run before: only its values go to the server.
    kept->used = ++clock_;
    ++roundTrips_;
    const auto deadline = AnswerDeadline();
    const ParamArrays a(params);
    if (!PQsendQueryPrepared(conn_, kept->name.c_str(), a.count(), a.values, a.lengths, a.formats,
                             0) ||
        FlushBy(conn_, deadline) < 0) {
        st = StatusFromResult(conn_, nullptr, &lost_);
        if (lost_) giveUp();
        return st;
    }
    Status first;
    bool any = false;
    for (;;) {
        PGresult* r = nullptr;
        if (ResultBy(conn_, deadline, &r) == 0) return timedOut();
        if (!r) break;
        const std::string state = SqlStateOf(r);
        // Gone from the server (a DISCARD), or its result no longer fits the
        // table: prepared again on the next run.
        if (state == "26000") forget(kept->name);
        if (state == "0A000") {
            dropped_.push_back(kept->name);
            forget(kept->name);
        }
        Status one = check(r, any ? nullptr : out);
        any = true;
        if (first.ok() && !one.ok()) first = one;
        if (lost_) break;
    }
    if (!any && first.ok()) first = StatusFromResult(conn_, nullptr, &lost_);
    if (lost_) giveUp();
    return first;
}

Status PostgresqlConnection::execBatch(std::vector<Batched>& batch) {
    Status st = usable();
    if (!st.ok()) return st;
    if ((queued_ || !copySql_.empty()) && !(st = finishPending()).ok()) return st;
    ++roundTrips_;
    const auto deadline = AnswerDeadline();
    if (!PQenterPipelineMode(conn_)) {
        st = StatusFromResult(conn_, nullptr, &lost_);
        if (lost_) giveUp();
        return st;
    }
    SentBatch sent;
    sendBatch(batch, &sent);
    const int flushed = FlushBy(conn_, deadline);
    if (flushed == 0) return timedOut();
    if (flushed < 0) sent.failed = true;
    return readBatch(sent, deadline);
}

void PostgresqlConnection::sendBatch(std::vector<Batched>& batch, SentBatch* sent) {
    // Everything goes out in one pipeline: for each statement its prepare
    // (the first time) and its execution, then a sync; then, as a
    // transaction of their own, the dropped statements' DEALLOCATEs.
    // Through a pooler the session's settings go first.
    if (pooled_) {
        if (!PQsendQueryParams(conn_, PooledSettings().c_str(), 0, nullptr, nullptr, nullptr,
                               nullptr, 0))
            sent->failed = true;
        sent->statements.push_back(SentBatch::Statement{});
    }
    for (Batched& b : batch) {
        SentBatch::Statement s;
        s.out = b.out;
        if (Kept* k = find(b.sql)) {
            k->used = ++clock_;
            s.name = k->name;
        } else {
            s.name = remember(b.sql)->name;
            s.prepare = true;
            if (!PQsendPrepare(conn_, s.name.c_str(), b.sql.c_str(), 0, nullptr))
                sent->failed = true;
        }
        const ParamArrays a(b.params);
        if (!PQsendQueryPrepared(conn_, s.name.c_str(), a.count(), a.values, a.lengths, a.formats,
                                 0))
            sent->failed = true;
        sent->statements.push_back(std::move(s));
    }
    sent->dropping = dropped_;
    sent->syncs = PQpipelineSync(conn_) == 1;
    for (const std::string& name : sent->dropping)
        if (!PQsendQueryParams(conn_, ("DEALLOCATE " + name).c_str(), 0, nullptr, nullptr, nullptr,
                               nullptr, 0))
            sent->failed = true;
    if (!sent->dropping.empty()) sent->syncs = PQpipelineSync(conn_) == 1 && sent->syncs;
}

Status PostgresqlConnection::readBatch(const SentBatch& sent, Deadline deadline) {
    // The results come in the order sent; each is followed by a null.
    Status first;
    bool late = false;
    for (const SentBatch::Statement& s : sent.statements) {
        if (late || lost_) break;
        if (s.prepare && !takeResults(deadline, nullptr, &first, &late)) forget(s.name);
        if (!late && !lost_) (void)takeResults(deadline, s.out, &first, &late);
    }
    if (!late && !lost_) takeSync(deadline, &late);
    if (!sent.dropping.empty() && !late && !lost_) {
        for (std::size_t i = 0; i < sent.dropping.size() && !late && !lost_; ++i) {
            Status kept = first;  // a DEALLOCATE's own failure is nobody's concern
            (void)takeResults(deadline, nullptr, &kept, &late);
        }
        if (!late && !lost_) takeSync(deadline, &late);
        dropped_.erase(dropped_.begin(),
                       dropped_.begin() + static_cast<std::ptrdiff_t>(sent.dropping.size()));
    }
    if (late) return timedOut();
    if (lost_) {
        giveUp();
        return first.ok() ? Status::ConnectionLost() : first;
    }
    if (!PQexitPipelineMode(conn_) && first.ok()) first = StatusFromResult(conn_, nullptr, &lost_);
    if ((sent.failed || !sent.syncs) && first.ok())
        first = StatusFromResult(conn_, nullptr, &lost_);
    if (lost_) giveUp();
    return first;
}

bool PostgresqlConnection::takeResults(Deadline deadline, Result* out, Status* first, bool* late) {
    bool good = true;
    bool any = false;
    for (;;) {
        PGresult* r = nullptr;
        if (ResultBy(conn_, deadline, &r) == 0) {
            *late = true;
            return good;
        }
        if (!r) break;
        any = true;
        Status one = check(r, out);
        if (!one.ok()) {
            good = false;
            if (first->ok()) *first = one;
        }
        if (lost_) break;
    }
    if (!any) {
        // No answer at all: the connection broke under the pipeline.
        good = false;
        if (first->ok()) *first = StatusFromResult(conn_, nullptr, &lost_);
    }
    return good;
}

void PostgresqlConnection::takeSync(Deadline deadline, bool* late) {
    PGresult* r = nullptr;
    if (ResultBy(conn_, deadline, &r) == 0) *late = true;
    if (r) PQclear(r);  // PGRES_PIPELINE_SYNC
}

Status PostgresqlConnection::execScript(const std::string& sql) {
    Status st = usable();
    if (!st.ok()) return st;
    if ((queued_ || !copySql_.empty()) && !(st = finishPending()).ok()) return st;
    const auto deadline = AnswerDeadline();
    // A script of several statements yields one result per statement; the
    // first failure ends it, and every result is read so none is left behind.
    // Through a pooler the settings come first, except before the end of a
    // transaction (which runs nothing under them, and where a spoilt
    // transaction would refuse them and with them the ROLLBACK).
    const bool ending = sql == "COMMIT" || sql == "ROLLBACK";
    const std::string script = pooled_ && !ending ? PooledSettings() + ";\n" + sql : sql;
    if (!PQsendQuery(conn_, script.c_str()) || FlushBy(conn_, deadline) < 0) {
        st = StatusFromResult(conn_, nullptr, &lost_);
        if (lost_) giveUp();
        return st;
    }
    Status first;
    if (!readAll(deadline, &first)) return timedOut();
    if (lost_) giveUp();
    return first;
}

bool PostgresqlConnection::readAll(Clock::time_point deadline, Status* first) {
    for (;;) {
        PGresult* r = nullptr;
        if (ResultBy(conn_, deadline, &r) == 0) return false;
        if (!r) return true;
        Status one = check(r, nullptr);
        if (first->ok() && !one.ok()) *first = one;
        if (lost_) return true;
    }
}

Status PostgresqlConnection::queue(const std::string& sql, const std::vector<Param>& params) {
    if (!transaction_) return exec(sql, params, nullptr);
    Status st = usable();
    if (!st.ok()) return st;
    if (!copySql_.empty() && !(st = endCopy()).ok()) return st;
    if (!queued_ && !PQenterPipelineMode(conn_)) {
        st = StatusFromResult(conn_, nullptr, &lost_);
        if (lost_) giveUp();
        return st;
    }
    Kept* k = find(sql);
    bool sent = true;
    if (k) {
        k->used = ++clock_;
    } else {
        k = remember(sql);
        sent = PQsendPrepare(conn_, k->name.c_str(), sql.c_str(), 0, nullptr) == 1;
    }
    const ParamArrays a(params);
    sent = sent && PQsendQueryPrepared(conn_, k->name.c_str(), a.count(), a.values, a.lengths,
                                       a.formats, 0) == 1;
    ++queued_;
    if (!sent) {
        drainQueue();
        return Status::Error(code::ConnectionLost, "the statement could not be sent");
    }
    if (queued_ >= kQueuedStatements) return drainQueue();
    return Status::OK();
}

Status PostgresqlConnection::drainQueue() {
    if (!queued_) return Status::OK();
    queued_ = 0;
    ++roundTrips_;
    const auto deadline = AnswerDeadline();
    if (PQpipelineSync(conn_) != 1) {
        Status st = StatusFromResult(conn_, nullptr, &lost_);
        giveUp();
        return st.ok() ? Status::Error(code::ConnectionLost) : st;
    }
    const int flushed = FlushBy(conn_, deadline);
    if (flushed == 0) return timedOut();
    // Every answer up to the sync: prepares, runs and the ends between them.
    Status first;
    for (;;) {
        PGresult* raw = nullptr;
        if (ResultBy(conn_, deadline, &raw) == 0) return timedOut();
        Result r(raw);
        if (!r) {
            if (PQstatus(conn_) == CONNECTION_BAD) {
                lost_ = true;
                break;
            }
            continue;  // the end of one statement's answers
        }
        const ExecStatusType s = PQresultStatus(r.get());
        if (s == PGRES_PIPELINE_SYNC) break;
        if (s == PGRES_PIPELINE_ABORTED || s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) continue;
        Status refusal = StatusFromResult(conn_, r.get(), &lost_);
        if (first.ok()) first = refusal;
        if (lost_) break;
    }
    if (lost_) {
        giveUp();
        return first.ok() ? Status::Error(code::ConnectionLost) : first;
    }
    PQexitPipelineMode(conn_);
    return first;
}

Status PostgresqlConnection::copy(const std::string& copySql, const std::string& line) {
    if (!transaction_) return Status::Error(code::NotSupported, "COPY outside a transaction");
    Status st = usable();
    if (!st.ok()) return st;
    if (queued_ && !(st = drainQueue()).ok()) return st;
    if (copySql_ != copySql) {
        if (!copySql_.empty() && !(st = endCopy()).ok()) return st;
        ++roundTrips_;
        const auto deadline = AnswerDeadline();
        if (!PQsendQuery(conn_, copySql.c_str()) || FlushBy(conn_, deadline) < 0) {
            st = StatusFromResult(conn_, nullptr, &lost_);
            if (lost_) giveUp();
            return st;
        }
        PGresult* raw = nullptr;
        if (ResultBy(conn_, deadline, &raw) == 0) return timedOut();
        Result r(raw);
        if (!r || PQresultStatus(r.get()) != PGRES_COPY_IN) {
            st = check(r.release(), nullptr);
            // Whatever else the refusal brought, up to its end.
            for (PGresult* more = nullptr; ResultBy(conn_, deadline, &more) == 1 && more;)
                PQclear(more);
            if (lost_) giveUp();
            return st.ok() ? Status::Error(code::GeneralSql, "the server did not take the COPY")
                           : st;
        }
        copySql_ = copySql;
        copied_ = 0;
    }
    const auto deadline = AnswerDeadline();
    int put = PQputCopyData(conn_, line.data(), static_cast<int>(line.size()));
    // A full send buffer: what it holds goes out first.
    while (put == 0) {
        const int w = FlushBy(conn_, deadline);
        if (w == 0) return timedOut();
        if (w < 0) break;
        put = PQputCopyData(conn_, line.data(), static_cast<int>(line.size()));
    }
    if (put <= 0) {
        // The server refused the COPY already: its answer says why.
        st = endCopy();
        if (st.ok()) st = StatusFromResult(conn_, nullptr, &lost_);
        if (lost_) giveUp();
        return st.ok() ? Status::Error(code::ConnectionLost) : st;
    }
    // Now and then the rows go out, so that the send buffer stays small.
    if (++copied_ % 1024 == 0 && FlushBy(conn_, deadline) == 0) return timedOut();
    return Status::OK();
}

Status PostgresqlConnection::endCopy() {
    if (copySql_.empty()) return Status::OK();
    copySql_.clear();
    const auto deadline = AnswerDeadline();
    int end = PQputCopyEnd(conn_, nullptr);
    while (end == 0) {
        const int w = FlushBy(conn_, deadline);
        if (w == 0) return timedOut();
        if (w < 0) break;
        end = PQputCopyEnd(conn_, nullptr);
    }
    const int flushed = end > 0 ? FlushBy(conn_, deadline) : -1;
    if (flushed == 0) return timedOut();
    Status first;
    if (!readAll(deadline, &first)) return timedOut();
    if (first.ok() && (end < 0 || flushed < 0)) first = StatusFromResult(conn_, nullptr, &lost_);
    if (lost_) giveUp();
    return first;
}

Status PostgresqlConnection::finishPending() {
    Status st = endCopy();
    Status queued = drainQueue();
    return st.ok() ? queued : st;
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
    // The queued statements first: a refusal among them spoils the
    // transaction.
    if ((queued_ || !copySql_.empty()) && !(st = finishPending()).ok()) {
        if (!lost_) execScript("ROLLBACK");
        return st;
    }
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

Status PostgresqlConnection::execWrite(const void* owner, const std::string& sql,
                                       const std::vector<Param>& params, Result* out) {
    Status st = usable();
    if (!st.ok()) return st;
    if ((queued_ || !copySql_.empty()) && !(st = finishPending()).ok()) return st;
    forgetWrite();
    ++roundTrips_;
    const auto deadline = AnswerDeadline();
    // The change, its answer (with its transaction's id) flushed at once, so
    // that it is on its way before the sync, which commits.
    WriteAnswers a;
    bool sent = PQenterPipelineMode(conn_) == 1;
    auto statement = [&](const std::string& text, int step, const std::vector<Param>& values) {
        Kept* k = find(text);
        if (k) {
            k->used = ++clock_;
        } else {
            k = remember(text);
            sent = sent && PQsendPrepare(conn_, k->name.c_str(), text.c_str(), 0, nullptr);
            a.prepared = k->name;
            a.preparedAt = a.count;
            a.add(kPrepare);
        }
        const ParamArrays p(values);
        sent = sent && PQsendQueryPrepared(conn_, k->name.c_str(), p.count(), p.values, p.lengths,
                                           p.formats, 0);
        a.add(step);
    };
    if (pooled_) {
        sent = sent && PQsendQueryParams(conn_, PooledSettings().c_str(), 0, nullptr, nullptr,
                                         nullptr, nullptr, 0);
        a.add(kPrepare);  // an answer of no interest, like a prepare's
    }
    statement(sql, kWrite, params);
    sent = sent && PQsendFlushRequest(conn_);
    sent = sent && PQpipelineSync(conn_) == 1;
    a.add(kSync);
    const int flushed = sent ? FlushBy(conn_, deadline) : -1;
    // Not all of it went out: the sync did not, and nothing was committed.
    if (flushed == 0) return Explained(timedOut(), code::ServerTimeout, kNotSaved);

    const Read read = flushed < 0 ? Read::Broken : ReadAnswers(conn_, deadline, a);
    // A prepare that was refused is not kept.
    if (!a.prepared.empty() && a.preparedAt < a.at && !a.failure.ok()) forget(a.prepared);
    if (read == Read::Done) {
        PQexitPipelineMode(conn_);
        if (!a.failure.ok()) return a.failure;
        if (out) *out = std::move(a.rows);
        return Status::OK();
    }
    if (read == Read::Waiting) {
        if (transaction_) return Explained(timedOut(), code::ServerTimeout, kNotSaved);
        // The server may still answer: its session is kept to hear it.
        auto kept = std::make_unique<Unconfirmed>();
        kept->owner = owner;
        kept->conn = conn_;
        kept->answers = std::move(a);
        conn_ = nullptr;
        unconfirmed_ = std::move(kept);
        return Explained(timedOut(), code::ChangeUnconfirmed, kAskAgain);
    }
    bool lost = true;
    Status loss = a.loss.ok() ? StatusFromResult(conn_, nullptr, &lost) : a.loss;
    if (!loss.isConnectionLost()) loss = Status::ConnectionLost("the session ended");
    giveUp();
    // The change's answer, with the id, is sent before the commit, and a
    // session that ends sends what it had: without it, nothing was
    // committed. Inside the caller's transaction nothing was either.
    if (a.xid.empty() || !a.failure.ok() || transaction_)
        return Explained(loss, code::ConnectionLost, kNotSaved);
    auto kept = std::make_unique<Unconfirmed>();
    kept->owner = owner;
    kept->answers = std::move(a);
    unconfirmed_ = std::move(kept);
    return Explained(loss, code::ChangeUnconfirmed, kAskAgain);
}

bool PostgresqlConnection::unconfirmed(const void* owner) const {
    return unconfirmed_ && unconfirmed_->owner == owner;
}

void PostgresqlConnection::forgetWrite() {
    if (unconfirmed_ && unconfirmed_->conn) PQfinish(unconfirmed_->conn);
    unconfirmed_.reset();
}

Status PostgresqlConnection::settleWrite(const void* owner, Fate* fate, Result* rows,
                                         std::string* xid) {
    *fate = Fate::NotSaved;
    rows->reset();
    xid->clear();
    if (!unconfirmed(owner)) return Status::OK();
    Status st = usable();
    if (!st.ok()) return st;
    Unconfirmed& u = *unconfirmed_;
    if (u.conn) {
        // The old session's answer, as far as it came since.
        const Read read = ReadAnswers(u.conn, Clock::now(), u.answers);
        if (read == Read::Done) {
            *fate = u.answers.failure.ok() ? Fate::Saved : Fate::NotSaved;
            *rows = std::move(u.answers.rows);
            *xid = u.answers.xid;
            forgetWrite();
            return Status::OK();
        }
        if (read == Read::Broken) {
            PQfinish(u.conn);
            u.conn = nullptr;
        }
    }
    if (!u.answers.failure.ok() || (u.answers.xid.empty() && !u.conn)) {
        forgetWrite();
        return Status::OK();
    }
    if (u.answers.xid.empty()) {
        *fate = Fate::Pending;  // the old server process has not even begun
        return Status::OK();
    }
    // The server keeps the fate of every recent transaction. A server
    // process that is ending may hold its transaction a moment longer.
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    for (;;) {
        Result r;
        // On another timeline (a standby that took over) the id may have
        // been given to another transaction: the caller looks for the row.
        st = exec(
            "SELECT CASE WHEN pg_is_in_recovery() THEN 'standby'"
            " WHEN $2::text <> '' AND substr(pg_walfile_name(pg_current_wal_insert_lsn()), 1, 8) "
            "<> $2::text"
            " THEN 'moved' ELSE pg_xact_status($1::xid8) END",
            {Param{false, false, u.answers.xid}, Param{false, false, u.answers.timeline}}, &r);
        if (!st.ok()) return st;
        const std::string state = PQgetisnull(r.get(), 0, 0) ? "" : PQgetvalue(r.get(), 0, 0);
        if (state == "standby")
            return Status::Error(code::ChangePending, "the server is a standby now");
        if (state == "moved") {
            *fate = Fate::Moved;
            *rows = std::move(u.answers.rows);
            forgetWrite();
            return Status::OK();
        }
        if (state == "in progress") {
            if (u.conn || Clock::now() > deadline) {
                *fate = Fate::Pending;
                return Status::OK();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        *fate = state == "committed" ? Fate::Saved : Fate::NotSaved;
        *xid = u.answers.xid;
        forgetWrite();
        return Status::OK();
    }
}

}  // namespace nv::engine::pg
