// The contact table on the throwaway PostgreSQL server under faults, through
// the data layer as the program uses it: the server process of its session
// terminated, stopped (SIGSTOP) and the server restarted, while it browses,
// edits and posts, and its answers held back on their way (a slow link).
// After each run what was reported is held against what the table holds: a
// post reported done is there, one reported not saved is not, one the server
// did not confirm is settled by posting again, and nothing is ever written
// twice. The figures of every fault are printed.
#include "fixtures/pgdata.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

using namespace nv;
using namespace nv::pgtest;

namespace {

const char kSeed[] =
    "GRANT SELECT, INSERT, UPDATE, DELETE ON TBLNORVELA TO norvela_rw;"
    "TRUNCATE TBLNORVELA RESTART IDENTITY;"
    "INSERT INTO TBLNORVELA (NOME, COGNOME) SELECT 'Nome' || i, 'Cognome' || i FROM "
    "generate_series(1, 30) AS i;";

const char kNotSaved[] = "The change was not saved.";
const char kUnconfirmed[] = "The database server did not confirm the change";

// One fault's figures.
struct Figures {
    int runs = 0;
    int acknowledged = 0;  // posts reported done at the first try
    int lost = 0;          // reported done, not in the table
    int mismatches = 0;    // reported not saved but there, or written twice
    int notSaved = 0;      // reported not saved
    int unconfirmed = 0;   // reported unconfirmed, settled by posting again
};

// Stands between the program and the server as a Unix socket of its own
// (folder/.s.PGSQL.5432), passing every byte both ways, except that what
// the server sends on the sessions open at Hold() is kept back until
// Release(): the server does the work at once and its answers come late.
class SlowLink {
public:
    SlowLink(const std::string& folder, const std::string& serverFolder)
        : server_(serverFolder + "/.s.PGSQL.5432") {
        const std::string path = folder + "/.s.PGSQL.5432";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = Address(path);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
            std::fprintf(stderr, "the slow link cannot listen at %s\n", path.c_str());
        thread_ = std::thread([this] { Run(); });
    }
    ~SlowLink() {
        stop_ = true;
        (void)!::write(wake_[1], "x", 1);
        thread_.join();
        for (const Pair& p : pairs_) {
            ::close(p.client);
            ::close(p.server);
        }
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    void Hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Pair& p : pairs_) p.held = true;
    }
    // Passes on what was kept back; once it returns, the program's side of
    // each socket holds it.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Pair& p : pairs_) {
            p.held = false;
            WriteAll(p.client, p.kept);
            p.kept.clear();
        }
    }

private:
    struct Pair {
        int client = -1;
        int server = -1;
        bool held = false;
        std::string kept;
    };

    static sockaddr_un Address(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        return address;
    }
    static void WriteAll(int fd, const std::string& data) {
        for (std::size_t done = 0; done < data.size();) {
            const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    void Run() {
        while (!stop_) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (const Pair& p : pairs_) {
                    fds.push_back({p.client, POLLIN, 0});
                    fds.push_back({p.server, POLLIN, 0});
                }
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            if (fds[1].revents & POLLIN) Accept();
            std::vector<std::size_t> ended;
            for (std::size_t i = 0; i + 2 < fds.size() && i / 2 < pairs_.size(); ++i) {
                if (!fds[i + 2].revents) continue;
                Pair& p = pairs_[i / 2];
                const bool fromServer = i % 2 == 1;
                char buffer[8192];
                const ssize_t n = ::read(fromServer ? p.server : p.client, buffer, sizeof buffer);
                if (n <= 0) {
                    if (ended.empty() || ended.back() != i / 2) ended.push_back(i / 2);
                    continue;
                }
                const std::string data(buffer, static_cast<std::size_t>(n));
                if (fromServer && p.held)
                    p.kept += data;
                else
                    WriteAll(fromServer ? p.client : p.server, data);
            }
            for (auto at = ended.rbegin(); at != ended.rend(); ++at) {
                ::close(pairs_[*at].client);
                ::close(pairs_[*at].server);
                pairs_.erase(pairs_.begin() + static_cast<long>(*at));
            }
        }
    }
    void Accept() {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = Address(server_);
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        pairs_.push_back(Pair{client, server, false, {}});
    }

    std::string server_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Pair> pairs_;
    std::thread thread_;
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

class TestPgFaults : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::string aliasFile_;
    Admin owner_;
    ScriptedLogin login_;
    std::unique_ptr<Contacts> c_;
    std::vector<std::pair<std::string, Figures>> table_;

    void LoginAs(const std::string& role) {
        login_ = ScriptedLogin();
        login_.typeUser = role;
        login_.typePassword = PasswordOf(role);
    }
    // The data layer's contacts, logged in and open, on the first contact
    // (through the server of the alias file given, else the test server).
    void OpenContacts(const std::string& aliasFile = {}) {
        c_.reset();
        ResetSession();
        Session().SetConfigPath(aliasFile.empty() ? aliasFile_ : aliasFile);
        Session().SetLoginPrompter(&login_);
        LoginAs("norvela_rw");
        c_ = std::make_unique<Contacts>();
        c_->database->Open();
        c_->table->Open();
    }
    // The server process of the program's session (0 when there is none).
    int ProgramPid() {
        const QStringList pid = owner_.Query(
            "SELECT pid FROM pg_stat_activity WHERE application_name = 'Norvela' ORDER BY "
            "backend_start DESC");
        return pid.isEmpty() ? 0 : pid.front().toInt();
    }
    int PostmasterPid() {
        std::ifstream in(Env("NORVELA_PG_SOCKET") + "/data/postmaster.pid");
        int pid = 0;
        in >> pid;
        return pid;
    }
    // Restarts the server, ending every session (the test's own too).
    static void Restart() {
        const std::string command = std::string(NV_SOURCE_DIR) + "/scripts/pgcluster.sh restart '" +
                                    Env("NORVELA_PG_SOCKET") + "' fast >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "the server did not restart\n");
    }
    // The contact on show settled on the server, so that a run starts from a
    // usable session: the operation that finds a loss fails, the next one
    // connects again.
    void Settle() {
        for (int i = 0; i < 3; ++i)
            if (Raise([&] { c_->table->Refresh(); }).message == "<no exception>") return;
        QFAIL("the data layer did not come back");
    }
    // Posts until the post goes through, as a user would press Post again;
    // the number of refusals on the way.
    int PostUntilDone(QString* refusal = nullptr) {
        for (int i = 0; i < 5; ++i) {
            const Failure f = Raise([&] { c_->table->Post(); });
            if (f.message == "<no exception>") return i;
            if (refusal) *refusal = f.message;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }
    // How many rows hold text in a column (the test's own session made
    // again after a restart).
    int Count(const char* column, const std::string& text) {
        const std::string sql =
            std::string("SELECT count(*) FROM TBLNORVELA WHERE ") + column + " = $1";
        QStringList n = owner_.Query(sql, text);
        if (n.size() != 1 || n.front().startsWith("ERROR")) {
            if (!owner_.Connect("norvela_owner")) return -1;
            n = owner_.Query(sql, text);
        }
        return n.size() == 1 ? n.front().toInt() : -1;
    }
    void Report(const std::string& fault, const Figures& f) {
        table_.emplace_back(fault, f);
        QCOMPARE(f.lost, 0);
        QCOMPARE(f.mismatches, 0);
    }

    // One post under a fault brought about before it, or while it runs (by
    // a thread, given the server process of the session): an edit of the
    // current contact or a new one. Notes what was reported against what
    // the table holds, then posts again until done and checks the contact
    // is there once.
    void PostUnderFault(bool insert, const std::string& marker, const std::function<void()>& before,
                        const std::function<void(int)>& during, Figures* f) {
        Settle();
        TTable* t = c_->table;
        if (insert) {
            t->Insert();
            c_->Set("NOME", marker);
        } else {
            t->Edit();
            c_->Set("COGNOME", marker);
        }
        const char* column = insert ? "NOME" : "COGNOME";
        ++f->runs;
        if (before) before();
        const int pid = ProgramPid();
        std::thread faulting([&] {
            if (during) during(pid);
        });
        const Failure first = Raise([&] { t->Post(); });
        faulting.join();
        const int stored = Count(column, marker);
        if (first.message == "<no exception>") {
            ++f->acknowledged;
            if (stored != 1) ++f->lost;
            return;
        }
        if (first.message.contains(kNotSaved)) ++f->notSaved;
        if (first.message.contains(kNotSaved) && stored != 0) ++f->mismatches;
        if (first.message.contains(kUnconfirmed)) ++f->unconfirmed;
        QString refusal;
        if (PostUntilDone(&refusal) < 0)
            QFAIL(qPrintable("the post never went through: " + refusal));
        if (Count(column, marker) != 1 || t->State() != TDataSetState::dsBrowse) ++f->mismatches;
    }

private slots:
    void initTestCase() {
        QVERIFY2(!Env("NORVELA_PG_SOCKET").empty(),
                 "NORVELA_PG_SOCKET names no server: run through ctest");
        QVERIFY(dir_.isValid());
        aliasFile_ = dir_.filePath("engine.ini").toStdString();
        std::ofstream(aliasFile_) << "[nvo]\nDRIVER=POSTGRESQL\nSERVER NAME="
                                  << Env("NORVELA_PG_SOCKET")
                                  << "\nDATABASE NAME=norvela_test\nUSER NAME=norvela_rw\n";
        QVERIFY(owner_.Connect("norvela_owner"));
    }

    void init() {
        QCOMPARE(owner_.Exec(kSeed), QString());
        OpenContacts();
    }

    void cleanup() {
        c_.reset();
        DestroySession();
    }

    void cleanupTestCase() {
        std::printf("\n%-44s %5s %13s %5s %11s %10s %12s %8s\n", "fault", "runs", "acknowledged",
                    "lost", "mismatches", "not saved", "unconfirmed", "crashes");
        for (const auto& [fault, f] : table_)
            std::printf("%-44s %5d %13d %5d %11d %10d %12d %8d\n", fault.c_str(), f.runs,
                        f.acknowledged, f.lost, f.mismatches, f.notSaved, f.unconfirmed, 0);
        std::fflush(stdout);
    }

    // The session ended while browsing or editing: the operation that finds
    // it fails, the next logs in again and goes on from the contact shown.
    void terminatedBetweenOperations() {
        Admin killer;
        QVERIFY(killer.Connect("norvela_rw"));
        auto terminate = [&] {
            (void)killer.Query(
                "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity"
                " WHERE application_name = 'Norvela'");
        };
        LoginAs("norvela_rw");
        Figures browse, edit;
        TTable* t = c_->table;
        for (int run = 0; run < 10; ++run) {
            ++browse.runs;
            Settle();
            const std::string shown = c_->Get("ID");
            terminate();
            const Failure f = Raise([&] { t->Next(); });
            QCOMPARE(f.code, engine::code::ConnectionLost);
            QCOMPARE(c_->Get("ID"), shown);
            LoginAs("norvela_rw");
            t->Next();
            QCOMPARE(login_.shown, 1);
            QCOMPARE(c_->Get("ID"), std::to_string(std::stoi(shown) + 1));
        }
        Report("terminated while browsing", browse);
        for (int run = 0; run < 10; ++run) {
            const std::string marker = "Edit" + std::to_string(run);
            PostUnderFault(run % 2 == 1, marker, terminate, nullptr, &edit);
        }
        Report("terminated while editing (before Post)", edit);
    }

    // The session ended at a random moment of the post: before it, while
    // the change runs, around its commit or after it.
    void terminatedDuringPost() {
        Admin killer;
        QVERIFY(killer.Connect("norvela_rw"));
        std::mt19937 random(12);
        Figures f;
        for (int run = 0; run < 100; ++run) {
            const int delayUs = std::uniform_int_distribution<int>(0, 400)(random);
            auto terminate = [&, delayUs](int pid) {
                std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
                (void)killer.Query("SELECT pg_terminate_backend(" + std::to_string(pid) + ")");
            };
            LoginAs("norvela_rw");
            PostUnderFault(run % 2 == 1, "Post" + std::to_string(run), nullptr, terminate, &f);
        }
        Report("terminated at a random moment of Post", f);
    }

    // The session ended while its change waits for a lock: the change never
    // came to its end, so the post says it was not saved, and it was not;
    // posting again writes it.
    void terminatedWhileTheChangeWaits() {
        Admin killer, holder;
        QVERIFY(killer.Connect("norvela_rw"));
        QVERIFY(holder.Connect("norvela_owner"));
        Figures f;
        for (int run = 0; run < 4; ++run) {
            const bool insert = run % 2 == 1;
            QCOMPARE(holder.Exec(insert ? "BEGIN; LOCK TABLE TBLNORVELA IN SHARE MODE"
                                        : "BEGIN; SELECT * FROM TBLNORVELA FOR UPDATE"),
                     QString());
            auto terminate = [&](int pid) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                (void)killer.Query("SELECT pg_terminate_backend(" + std::to_string(pid) + ")");
                (void)holder.Exec("ROLLBACK");
            };
            LoginAs("norvela_rw");
            PostUnderFault(insert, "Wait" + std::to_string(run), nullptr, terminate, &f);
        }
        QCOMPARE(f.notSaved, f.runs);
        Report("terminated while the change waits for a lock", f);
    }

    // The session ended while the server commits the change (a trigger
    // that the commit runs holds it there): the change's answer, with its
    // transaction, came first, so the post says it was not confirmed, and
    // posting again asks the server, finds it rolled back and writes it.
    void terminatedDuringCommit() {
        QCOMPARE(owner_.Exec(
                     "CREATE OR REPLACE FUNCTION slow_commit() RETURNS trigger LANGUAGE plpgsql AS"
                     " $$ BEGIN PERFORM pg_sleep(0.4); RETURN NULL; END $$;"
                     "CREATE CONSTRAINT TRIGGER slow_commit AFTER INSERT OR UPDATE ON TBLNORVELA"
                     " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION slow_commit()"),
                 QString());
        Admin killer;
        QVERIFY(killer.Connect("norvela_rw"));
        Figures f;
        for (int run = 0; run < 2; ++run) {
            auto terminate = [&](int pid) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                (void)killer.Query("SELECT pg_terminate_backend(" + std::to_string(pid) + ")");
            };
            LoginAs("norvela_rw");
            PostUnderFault(run == 1, "Commit" + std::to_string(run), nullptr, terminate, &f);
        }
        QCOMPARE(owner_.Exec("DROP TRIGGER slow_commit ON TBLNORVELA; DROP FUNCTION slow_commit()"),
                 QString());
        QCOMPARE(f.unconfirmed, f.runs);
        Report("terminated while the change commits", f);
    }

    // A server process that stops answering: the window waits at most the
    // stated limit, then the change stays on screen; once the process goes
    // on, posting again finds out what became of the change (its wait for
    // the lock has mostly run out by then) and makes it once.
    void stoppedDuringPost() {
        Admin holder;
        QVERIFY(holder.Connect("norvela_owner"));
        Figures f;
        Settle();
        TTable* t = c_->table;
        t->Edit();
        c_->Set("COGNOME", "Fermo");
        QCOMPARE(holder.Exec("BEGIN; SELECT * FROM TBLNORVELA FOR UPDATE"), QString());
        const int pid = ProgramPid();
        std::thread stopper([&, pid] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(pid, SIGSTOP);
            (void)holder.Exec("COMMIT");
        });
        ++f.runs;
        const auto start = Clock::now();
        const Failure first = Raise([&] { t->Post(); });
        const double waited = Seconds(start);
        stopper.join();
        QVERIFY2(waited < 12.0, qPrintable(QString::number(waited)));
        QCOMPARE(first.code, engine::code::ServerTimeout);
        QVERIFY2(first.message.contains(kUnconfirmed), qPrintable(first.message));
        ++f.unconfirmed;
        QCOMPARE(t->State(), TDataSetState::dsEdit);
        QCOMPARE(c_->Get("COGNOME"), std::string("Fermo"));
        // Still stopped: the new session cannot tell yet, and says so.
        LoginAs("norvela_rw");
        const Failure pending = Raise([&] { t->Post(); });
        QCOMPARE(pending.code, engine::code::ChangePending);
        QCOMPARE(t->State(), TDataSetState::dsEdit);
        ::kill(pid, SIGCONT);
        QString refusal;
        QVERIFY2(PostUntilDone(&refusal) >= 0, qPrintable(refusal));
        if (Count("COGNOME", "Fermo") != 1) ++f.mismatches;
        QCOMPARE(owner_.Query("SELECT count(*) FROM TBLNORVELA"), QStringList{"30"});
        Report("server process stopped during Post", f);
    }

    // The server saves the change at once, and its answer reaches the old
    // session only after the window has given up waiting: posting again
    // before the answer came says so and writes nothing; posting once it has
    // come finds the change saved from that answer, and does not make it
    // again (an insert sent again would be a second contact).
    void answerReachesTheOldSessionLate_data() {
        QTest::addColumn<bool>("insert");
        QTest::newRow("edit") << false;
        QTest::newRow("insert") << true;
    }

    void answerReachesTheOldSessionLate() {
        QFETCH(bool, insert);
        const char* column = insert ? "NOME" : "COGNOME";
        const TDataSetState editing = insert ? TDataSetState::dsInsert : TDataSetState::dsEdit;
        QTemporaryDir near;
        QVERIFY(near.isValid());
        SlowLink link(near.path().toStdString(), Env("NORVELA_PG_SOCKET"));
        const std::string aliasFile = near.filePath("engine.ini").toStdString();
        std::ofstream(aliasFile) << "[nvo]\nDRIVER=POSTGRESQL\nSERVER NAME="
                                 << near.path().toStdString()
                                 << "\nDATABASE NAME=norvela_test\nUSER NAME=norvela_rw\n";
        OpenContacts(aliasFile);
        Figures f;
        ++f.runs;
        TTable* t = c_->table;
        if (insert)
            t->Insert();
        else
            t->Edit();
        c_->Set(column, "Tardi");
        link.Hold();
        const Failure first = Raise([&] { t->Post(); });
        QCOMPARE(first.code, engine::code::ServerTimeout);
        QVERIFY2(first.message.contains(kUnconfirmed), qPrintable(first.message));
        ++f.unconfirmed;
        QCOMPARE(Count(column, "Tardi"), 1);  // saved all the same
        QCOMPARE(t->State(), editing);
        LoginAs("norvela_rw");
        const Failure pending = Raise([&] { t->Post(); });
        QCOMPARE(pending.code, engine::code::ChangePending);
        QCOMPARE(t->State(), editing);
        link.Release();
        const Failure again = Raise([&] { t->Post(); });
        QCOMPARE(again.message, QString("<no exception>"));
        QCOMPARE(t->State(), TDataSetState::dsBrowse);
        QCOMPARE(c_->Get(column), std::string("Tardi"));
        if (Count(column, "Tardi") != 1) ++f.mismatches;
        QCOMPARE(owner_.Query("SELECT count(*) FROM TBLNORVELA"),
                 QStringList{insert ? "31" : "30"});
        c_.reset();
        Report(
            std::string("answer late, on the old session (") + (insert ? "insert" : "edit") + ")",
            f);
    }

    void stoppedWhileBrowsing() {
        Figures f;
        ++f.runs;
        TTable* t = c_->table;
        t->Refresh();
        const int pid = ProgramPid();
        ::kill(pid, SIGSTOP);
        const auto start = Clock::now();
        const Failure first = Raise([&] { t->Next(); });
        const double waited = Seconds(start);
        ::kill(pid, SIGCONT);
        QVERIFY2(waited < 12.0, qPrintable(QString::number(waited)));
        QCOMPARE(first.code, engine::code::ServerTimeout);
        QCOMPARE(c_->Get("ID"), std::string("1"));
        LoginAs("norvela_rw");
        t->Next();
        QCOMPARE(c_->Get("ID"), std::string("2"));
        Report("server process stopped while browsing", f);
    }

    // The server's main process stopped: the session goes on; a new one
    // cannot be made, within the connect limit, until it goes on.
    void postmasterStopped() {
        Admin killer;
        QVERIFY(killer.Connect("norvela_rw"));
        Figures f;
        ++f.runs;
        TTable* t = c_->table;
        const int postmaster = PostmasterPid();
        QVERIFY(postmaster > 0);
        ::kill(postmaster, SIGSTOP);
        t->Next();  // the session's own process still answers
        QCOMPARE(c_->Get("ID"), std::string("2"));
        t->Edit();
        c_->Set("COGNOME", "Senza server");
        (void)killer.Query(
            "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity"
            " WHERE application_name = 'Norvela'");
        QCOMPARE(Raise([&] { t->Post(); }).code, engine::code::ConnectionLost);
        LoginAs("norvela_rw");
        const auto start = Clock::now();
        const Failure connect = Raise([&] { t->Post(); });
        const double waited = Seconds(start);
        ::kill(postmaster, SIGCONT);
        QVERIFY2(waited < 7.0, qPrintable(QString::number(waited)));
        QCOMPARE(connect.code, engine::code::ServerUnreachable);
        QCOMPARE(t->State(), TDataSetState::dsEdit);
        QString refusal;
        QVERIFY2(PostUntilDone(&refusal) >= 0, qPrintable(refusal));
        if (Count("COGNOME", "Senza server") != 1) ++f.mismatches;
        Report("server's main process stopped", f);
    }

    // The whole server restarted while browsing, editing, and while a post
    // waits for a lock.
    void serverRestarted() {
        Figures browse, edit, post;
        TTable* t = c_->table;
        for (int run = 0; run < 2; ++run) {
            ++browse.runs;
            Settle();
            const std::string shown = c_->Get("ID");
            Restart();
            QVERIFY(owner_.Connect("norvela_owner"));
            QCOMPARE(Raise([&] { t->Next(); }).code, engine::code::ConnectionLost);
            LoginAs("norvela_rw");
            t->Next();
            QCOMPARE(c_->Get("ID"), std::to_string(std::stoi(shown) + 1));
        }
        Report("server restarted while browsing", browse);
        for (int run = 0; run < 2; ++run) {
            LoginAs("norvela_rw");
            PostUnderFault(
                run == 1, "Riavvio" + std::to_string(run), [] { Restart(); }, nullptr, &edit);
        }
        Report("server restarted while editing (before Post)", edit);
        for (int run = 0; run < 2; ++run) {
            Settle();
            Admin holder;
            QVERIFY(holder.Connect("norvela_owner"));
            const bool insert = run == 1;
            QCOMPARE(holder.Exec(insert ? "BEGIN; LOCK TABLE TBLNORVELA IN SHARE MODE"
                                        : "BEGIN; SELECT * FROM TBLNORVELA FOR UPDATE"),
                     QString());
            LoginAs("norvela_rw");
            PostUnderFault(
                insert, "Attesa" + std::to_string(run), nullptr,
                [](int) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    Restart();
                },
                &post);
        }
        Report("server restarted while the change waits", post);
    }
};

QTEST_GUILESS_MAIN(TestPgFaults)
#include "tst_faults.moc"
