// One libpq session of the PostgreSQL driver, shared by the database object
// (which closes it) and its cursors. Runs statements with their values as
// parameters and turns every failure into a Status.
//
// No wait for the server lasts longer than kAnswerSeconds (connecting:
// kConnectSeconds); a server that does not answer in that time is left, as
// one that ended the session is, and every later call answers ConnectionLost
// until reconnect() opens a new session on the same object, so that the
// cursors on it keep their positions.
//
// Every statement is prepared on the server the first time its text is run
// and kept for the session's life (the least recently used beyond
// kKeptStatements is dropped), so that it is parsed and planned once; the
// first run sends the prepare and the execution in one round trip. A new
// session prepares them again as they are run.
//
// Through a connection pooler (pgbouncer, found out when it refuses the
// start-up packet's settings), consecutive exchanges may run on different
// server sessions, which other clients share: nothing is kept there (every
// statement is the unnamed one, prepared with its run), and the session's
// settings are the first statement of each exchange, for its transaction.
//
// SERVER NAME and PORT may list several servers (libpq's host list), tried
// in turn; TARGET SESSION says which kind the session wants (of several,
// the primary by default), so that a reconnect after a failover finds the
// standby that took over.
//
// A change goes with its commit in one exchange, and its answer, which
// carries the id of its transaction, is sent back before the commit: when
// the session ends, or the server stops answering, before the commit is
// confirmed, the next session can still tell whether the change was saved
// (settleWrite).
#pragma once

#include "engine/engine.h"

#include <libpq-fe.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nv::engine::pg {

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// A statement parameter: null, text, or raw bytes (sent in binary format).
// Its text is data, or, when borrowed is set, the string borrowed points to,
// which stays as it is until the statement has run.
struct Param {
    bool null = true;
    bool binary = false;
    std::string data;
    const std::string* borrowed = nullptr;
    const std::string& text() const { return borrowed ? *borrowed : data; }
};

// How far the answers of a change and its commit have been read.
struct WriteAnswers {
    // The pooler's settings, a prepare, the change and the sync at most.
    static constexpr std::size_t kMostSteps = 4;
    std::array<int, kMostSteps> steps{};  // what each awaited answer is (see the source)
    std::size_t count = 0;                // steps awaited
    std::size_t at = 0;                   // the step awaited now
    std::string prepared;                 // the statement prepared with the change, if any
    std::size_t preparedAt = 0;           // and the step of its prepare
    void add(int step) { steps[count++] = step; }
    std::string xid;       // the change's transaction, once told
    std::string timeline;  // and the server's timeline then
    Result rows;           // the change's own answer
    Status failure;        // the server refused the change
    Status loss;           // how the session ended
};

class PostgresqlConnection {
public:
    static constexpr int kConnectSeconds = 5;
    static constexpr int kAnswerSeconds = 10;

    // Connects with the alias parameters SERVER NAME, PORT, DATABASE NAME,
    // USER NAME and SSL MODE. The password is handed to libpq for this
    // session and kept nowhere else.
    static Status Open(const ParamList& params, const std::string& password,
                       std::shared_ptr<PostgresqlConnection>* out);

    // pooled: the session goes through a connection pooler (see above).
    PostgresqlConnection(PGconn* conn, bool pooled);
    ~PostgresqlConnection();
    PostgresqlConnection(const PostgresqlConnection&) = delete;
    PostgresqlConnection& operator=(const PostgresqlConnection&) = delete;

    // Ends the session; later calls answer NotOpen.
    void close();
    // After a loss: a new session, with parameters and a password as Open
    // takes them. Rows read ahead on the old session are not shown again.
    Status reconnect(const ParamList& params, const std::string& password);
    bool lost() const { return lost_; }

    // Prepared statements kept on the server, at most.
    static constexpr std::size_t kKeptStatements = 64;

    // Runs one statement; *out holds its rows (or the command's row count).
    Status exec(const std::string& sql, const std::vector<Param>& params, Result* out);
    // One statement of a batch, with where its result goes.
    struct Batched {
        std::string sql;
        std::vector<Param> params;
        Result* out = nullptr;
    };
    // Runs several statements in one round trip; the first failure is the
    // answer, and the statements after it are not run.
    Status execBatch(std::vector<Batched>& batch);
    // Runs a script of several statements, without parameters.
    Status execScript(const std::string& sql);

    // Inside the caller's transaction: sends a statement whose answer is of
    // no interest but for a refusal without waiting for it, a batch of them
    // in one round trip (kQueuedStatements); outside one, runs it as exec
    // does. A refusal is the answer of the call that meets it: the next
    // queue that sends the batch, or whatever call comes next (the commit).
    Status queue(const std::string& sql, const std::vector<Param>& params);
    static constexpr std::size_t kQueuedStatements = 512;
    // Inside the caller's transaction: one row of a COPY ... FROM STDIN in
    // text form (line ends with a line feed), streamed to the server; a new
    // copySql ends the one before. Outside a transaction: NotSupported.
    // Refusals come as for queue.
    Status copy(const std::string& copySql, const std::string& line);
    // The caller's transaction (Database::startTransaction). A statement
    // that fails inside it spoils it: commit then rolls back and says so.
    Status startTransaction();
    Status commitTransaction();
    Status rollbackTransaction();
    bool inTransaction() const { return transaction_; }
    // Runs a change (with the rows it answers, whose first column is the
    // text of pg_current_xact_id()) and commits it, in one exchange. When the session ends or the
    // server stops answering before the commit is confirmed, the answer says so (ChangeUnconfirmed
    // in its entries) and the change is kept under owner for settleWrite; one that surely did not
    // reach its commit is not kept.
    Status execWrite(const void* owner, const std::string& sql, const std::vector<Param>& params,
                     Result* out);
    // Whether owner has a change kept whose fate is not known yet.
    bool unconfirmed(const void* owner) const;
    enum class Fate { Saved, NotSaved, Pending, Moved };
    // On the new session: what became of owner's kept change. Saved, with
    // its own answer in *rows when that came late (else empty) and its
    // transaction in *xid (a 64-bit id as text) for finding the rows it
    // wrote; NotSaved; Pending while the old session's server process
    // still holds it; or Moved when the new session is on another timeline
    // (a standby took over), where the transaction's id may be another's:
    // *rows then holds the change's own answer, for the caller to look for
    // its row. Only Pending keeps it.
    Status settleWrite(const void* owner, Fate* fate, Result* rows, std::string* xid);
    // Drops a kept change without asking.
    void forgetWrite();

    // Quotes a name as an SQL identifier.
    static std::string QuoteIdentifier(const std::string& name);

    // Exchanges with the server since the connection opened (diagnostics:
    // tests check how many a operation takes).
    std::uint64_t roundTrips() const { return roundTrips_; }
    // The last statement run by exec, with its values (diagnostics: tests
    // ask the server for its plan).
    const std::string& lastStatement() const { return lastSql_; }
    const std::vector<Param>& lastValues() const { return lastParams_; }
    // Rows changed through this connection, by any cursor (and each new
    // session): rows another cursor read ahead before are not shown after.
    std::uint64_t writes() const { return writes_; }
    void noteWrite() { ++writes_; }
    // The server the session reached, its database and user, as one text
    // ("host:port/database@user"; empty while there is no session).
    std::string where() const;
    // The server process of the session (0 while there is none).
    int backendPid() const { return conn_ ? PQbackendPID(conn_) : 0; }

    // NotOpen after close(), ConnectionLost once the session has gone, else OK.
    Status usable() const;

private:
    using Deadline = std::chrono::steady_clock::time_point;
    // A batch in the pipeline: each statement's name, whether its prepare
    // went before it and where its rows go; the DEALLOCATEs sent after it.
    struct SentBatch {
        struct Statement {
            std::string name;
            bool prepare = false;
            Result* out = nullptr;
        };
        std::vector<Statement> statements;
        std::vector<std::string> dropping;
        bool failed = false;  // libpq refused to queue or send a part
        bool syncs = true;
    };
    struct Kept {
        std::string sql;
        std::string name;
        std::uint64_t used = 0;
    };
    // A change whose commit was not confirmed, and the old session while
    // its answer may still come.
    struct Unconfirmed {
        const void* owner = nullptr;
        PGconn* conn = nullptr;
        WriteAnswers answers;
    };
    // The two halves of execBatch: into the pipeline, and the answers read
    // in the order sent, the first failure the answer.
    void sendBatch(std::vector<Batched>& batch, SentBatch* sent);
    Status readBatch(const SentBatch& sent, Deadline deadline);
    // One statement's results up to the null that ends them: false when
    // one failed (the first failure of the batch goes to *first); *late
    // when the server did not answer in time.
    bool takeResults(Deadline deadline, Result* out, Status* first, bool* late);
    void takeSync(Deadline deadline, bool* late);
    Status check(PGresult* result, Result* out);
    // The session is given up: its connection closed, every call lost.
    void giveUp();
    // The answer when the server did not answer before the deadline.
    Status timedOut();
    // Sends the queued statements' sync and reads their answers: the first
    // refusal, or OK. Every other call starts with it.
    Status drainQueue();
    // Reads every result of the statement at hand up to its end, keeping the
    // first refusal in *first; false when the deadline passed.
    bool readAll(std::chrono::steady_clock::time_point deadline, Status* first);
    // Ends the COPY under way and reads its answer.
    Status endCopy();
    // Both of the above, as far as there is anything to end.
    Status finishPending();
    // The kept statement of this text, or null.
    Kept* find(const std::string& sql);
    // Keeps a new name for sql, dropping the least recently used beyond the
    // limit (its DEALLOCATE goes with the next batch).
    Kept* remember(const std::string& sql);
    void forget(const std::string& name);

    PGconn* conn_ = nullptr;
    bool lost_ = false;
    bool closed_ = false;
    bool pooled_ = false;  // through a connection pooler: nothing kept, settings per exchange
    std::vector<Kept> kept_;
    Kept unnamed_;                      // through a pooler, the statement of the exchange at hand
    std::vector<std::string> dropped_;  // names still to deallocate
    std::unique_ptr<Unconfirmed> unconfirmed_;
    std::uint64_t serial_ = 0;
    std::uint64_t clock_ = 0;
    std::uint64_t roundTrips_ = 0;
    std::uint64_t writes_ = 0;
    bool transaction_ = false;
    std::size_t queued_ = 0;  // statements sent in the pipeline, not yet answered
    std::string copySql_;     // the COPY under way, if any
    std::size_t copied_ = 0;  // its rows so far
    std::string lastSql_;
    std::vector<Param> lastParams_;
};

}  // namespace nv::engine::pg
