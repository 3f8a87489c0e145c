// Tests of the PostgreSQL driver beyond one server: an alias naming several
// servers, a hot standby, a connection pooler in both of its modes, and a
// failover. The test starts servers of its own (scripts/pgcluster.sh): a
// primary with a synchronous streaming standby, and pgbouncer in front of
// the primary in session and in transaction pooling (tests/fixtures/
// pgbouncer.sh). The failover runs last: it stops the primary for good.
#include "engine/engine.h"
#include "fixtures/pgcheck.h"

#include <QMap>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

using namespace nv::engine;

namespace {

using nv::pgtest::Env;
using nv::pgtest::Text;

// Runs a fixture script; its output on failure (*out: its output).
QString Run(const QString& script, const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("bash", QStringList{script} + args);
    if (!p.waitForFinished(180000)) return "timed out: " + script;
    const QString text = QString::fromLocal8Bit(p.readAll());
    if (out) *out = text.trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return script + " " + args.join(' ') + ": " + text;
    return {};
}

}  // namespace

class TestServers : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_{"/tmp/nv-servers.XXXXXX"};
    QString pgcluster_, pgbouncer_;
    std::string primary_, standby_, session_, transaction_;
    std::unique_ptr<Engine> engine_;

    std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }
    // The alias lines of a PostgreSQL alias for the test role norvela_rw.
    static std::string Alias(const std::string& name, const std::string& more) {
        return "[" + name +
               "]\nDRIVER=POSTGRESQL\nDATABASE NAME=norvela_test\nUSER NAME=norvela_rw\n" + more +
               "\n";
    }
    Status open(const std::string& alias, std::unique_ptr<Database>* db,
                const ParamList& extra = {}) {
        AliasInfo info;
        Status st = engine_->describeAlias(alias, &info);
        if (!st.ok()) return st;
        ParamList params = info.params;
        params.insert(params.end(), extra.begin(), extra.end());
        return engine_->openDatabase(alias, params, Env("NORVELA_PG_RW_PASSWORD"), db);
    }
    static Status openContacts(Database* db, OpenMode mode, std::unique_ptr<Cursor>* c) {
        return db->openTable("TBLNORVELA", mode, TableOptions{}, c);
    }
    // A new contact of surname, written through a cursor of db.
    static Status insertContact(Database* db, const std::string& surname) {
        std::unique_ptr<Cursor> c;
        Status st = openContacts(db, OpenMode::ReadWrite, &c);
        if (!st.ok()) return st;
        Row row = c->emptyRecord();
        row[2] = std::string(surname);
        return c->insert(row);
    }
    // The surnames of the table, in key order, read through db.
    static Status surnames(Database* db, QStringList* out) {
        out->clear();
        std::unique_ptr<Cursor> c;
        Status st = openContacts(db, OpenMode::ReadOnly, &c);
        if (!st.ok()) return st;
        if (!(st = c->setToBegin()).ok()) return st;
        Row row;
        while ((st = c->next(&row)).ok()) out->append(QString::fromStdString(Text(row[2])));
        return st.code() == code::AtEnd ? Status::OK() : st;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The servers run as another user (postgres, under root) inside it.
        QVERIFY(QFile::setPermissions(
            dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                             QFileDevice::ExeGroup | QFileDevice::ExeOther));
        pgcluster_ = QString(NV_SOURCE_DIR) + "/scripts/pgcluster.sh";
        pgbouncer_ = QString(NV_SOURCE_DIR) + "/tests/fixtures/pgbouncer.sh";
        primary_ = path("p");
        standby_ = path("s");
        session_ = path("bs");
        transaction_ = path("bt");
        QString failed = Run(pgcluster_, {"start", QString::fromStdString(primary_)});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        failed = Run(pgcluster_, {"standby", QString::fromStdString(primary_),
                                  QString::fromStdString(standby_), "sync"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        for (const auto& [where, mode] :
             {std::pair{session_, "session"}, std::pair{transaction_, "transaction"}}) {
            failed = Run(pgbouncer_, {"start", QString::fromStdString(where),
                                      QString::fromStdString(primary_), mode});
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
        // A table whose defaults are the settings of the session that inserts.
        QProcess psql;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGPASSWORD", QString::fromStdString(Env("NORVELA_PG_OWNER_PASSWORD")));
        psql.setProcessEnvironment(env);
        psql.setProcessChannelMode(QProcess::MergedChannels);
        psql.start("psql",
                   {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", QString::fromStdString(primary_),
                    "-U", "norvela_owner", "-d", "norvela_test", "-c",
                    "CREATE TABLE probe (id serial PRIMARY KEY,"
                    " timeout text DEFAULT current_setting('statement_timeout'),"
                    " locks text DEFAULT current_setting('lock_timeout'),"
                    " dates text DEFAULT current_setting('DateStyle'));"
                    " GRANT SELECT, INSERT, UPDATE, DELETE ON probe TO norvela_rw;"
                    " GRANT USAGE ON SEQUENCE probe_id_seq TO norvela_rw;"});
        QVERIFY(psql.waitForFinished(60000));
        QVERIFY2(psql.exitCode() == 0, psql.readAll().constData());
        std::ofstream(path("engine.ini"))
            // The standby first: a reconnect goes on through the list to the
            // primary, whichever that is then.
            << Alias("pair", "SERVER NAME=" + standby_ + "," + primary_)
            << Alias("standby", "SERVER NAME=" + standby_)
            << Alias("session", "SERVER NAME=" + session_ + "\nPORT=6432")
            << Alias("transaction", "SERVER NAME=" + transaction_ + "\nPORT=6432");
        QVERIFY(Engine::StartWithConfig(path("engine.ini"), &engine_).ok());
    }

    void cleanupTestCase() {
        engine_.reset();
        for (const std::string& where : {session_, transaction_})
            Run(pgbouncer_, {"stop", QString::fromStdString(where)});
        for (const char* where :
             {"s", "p", "s2", "p2", "s3", "p3", "s4", "p4", "s5", "p5", "s6", "p6", "s7", "p7"})
            Run(pgcluster_, {"stop", QString::fromStdString(path(where))});
    }

    // SERVER NAME and PORT as lists, and TARGET SESSION: what is refused
    // before any server is asked, and where an accepted list leads.
    void serverLists_data() {
        QTest::addColumn<QString>("servers");  // "S" and "P" stand for the standby and the primary
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("writable");  // where it connected, when it did
        QTest::newRow("one port for both") << "S,P"
                                           << "5432"
                                           << "" << int(code::OK) << true;
        QTest::newRow("a port each") << "S, P"
                                     << "5432,5432"
                                     << "" << int(code::OK) << true;
        QTest::newRow("the primary named first") << "P,S"
                                                 << ""
                                                 << "PRIMARY" << int(code::OK) << true;
        QTest::newRow("a standby wanted") << "P,S"
                                          << ""
                                          << "standby" << int(code::OK) << false;
        QTest::newRow("a standby preferred") << "P,S"
                                             << ""
                                             << "PREFER STANDBY" << int(code::OK) << false;
        QTest::newRow("any, the first") << "S,P"
                                        << ""
                                        << "ANY" << int(code::OK) << false;
        QTest::newRow("one standby alone") << "S"
                                           << ""
                                           << "" << int(code::OK) << false;
        QTest::newRow("three ports for two") << "S,P"
                                             << "5432,5432,5432"
                                             << "" << int(code::InvalidParameter) << false;
        QTest::newRow("an empty server") << "S,,P"
                                         << ""
                                         << "" << int(code::InvalidParameter) << false;
        QTest::newRow("a port that is none") << "S,P"
                                             << "5432,54x2"
                                             << "" << int(code::InvalidParameter) << false;
        QTest::newRow("an unknown target") << "S,P"
                                           << ""
                                           << "NEAREST" << int(code::InvalidParameter) << false;
        QTest::newRow("only standbys, primary wanted")
            << "S,S"
            << ""
            << "" << int(code::ServerUnreachable) << false;
    }
    void serverLists() {
        QFETCH(QString, servers);
        QFETCH(QString, ports);
        QFETCH(QString, target);
        QFETCH(int, expected);
        QFETCH(bool, writable);
        // Each item in turn: the folders' random names may hold an S or a P.
        QStringList items;
        for (const QString& item : servers.split(','))
            items << (item.trimmed() == "S"
                          ? QString(item).replace("S", QString::fromStdString(standby_))
                      : item.trimmed() == "P"
                          ? QString(item).replace("P", QString::fromStdString(primary_))
                          : item);
        servers = items.join(',');
        ParamList params{"DATABASE NAME=norvela_test", "USER NAME=norvela_rw",
                         "SERVER NAME=" + servers.toStdString()};
        if (!ports.isEmpty()) params.push_back("PORT=" + ports.toStdString());
        if (!target.isEmpty()) params.push_back("TARGET SESSION=" + target.toStdString());
        std::unique_ptr<Database> db;
        // Through the alias of one server; the parameters given replace its own.
        AliasInfo info;
        QVERIFY(engine_->describeAlias("pair", &info).ok());
        Status st = engine_->openDatabase("pair", params, Env("NORVELA_PG_RW_PASSWORD"), &db);
        QVERIFY2(st.code() == static_cast<Code>(expected), st.toString().c_str());
        if (!st.ok()) return;
        std::unique_ptr<Cursor> c;
        st = openContacts(db.get(), OpenMode::ReadWrite, &c);
        QCOMPARE(st.ok(), writable);
        if (!writable) QCOMPARE(st.code(), code::TableReadOnly);
    }

    // A standby's table opens read-only, and shows what the primary
    // committed (synchronous replication: applied before the commit returns).
    void standbyShowsThePrimarysRows() {
        std::unique_ptr<Database> primary, standby;
        QVERIFY(open("pair", &primary).ok());
        CHECK_OK(insertContact(primary.get(), "Quaglia"));
        CHECK_OK(open("standby", &standby));
        std::unique_ptr<Cursor> c;
        QCOMPARE(openContacts(standby.get(), OpenMode::ReadWrite, &c).code(), code::TableReadOnly);
        QStringList names;
        CHECK_OK(surnames(standby.get(), &names));
        QVERIFY2(names.contains("Quaglia"), qPrintable(names.join(',')));
    }

    // Through pgbouncer in each mode, two clients take turns on the pooler's
    // two server sessions: every statement runs (nothing one client keeps on
    // a server session meets the other), and the session's settings hold in
    // every exchange, as the column defaults of a table of the test's own
    // show when they are read in the inserting transaction.
    void pooler_data() {
        QTest::addColumn<QString>("alias");
        QTest::newRow("session pooling") << "session";
        QTest::newRow("transaction pooling") << "transaction";
    }
    void pooler() {
        QFETCH(QString, alias);
        std::unique_ptr<Database> a, b;
        CHECK_OK(open(alias.toStdString(), &a));
        CHECK_OK(open(alias.toStdString(), &b));
        std::unique_ptr<Cursor> ca, cb, pa, pb;
        CHECK_OK(openContacts(a.get(), OpenMode::ReadWrite, &ca));
        CHECK_OK(openContacts(b.get(), OpenMode::ReadWrite, &cb));
        CHECK_OK(a->openTable("probe", OpenMode::ReadWrite, TableOptions{}, &pa));
        CHECK_OK(b->openTable("probe", OpenMode::ReadWrite, TableOptions{}, &pb));
        const std::string mark = "Pool " + alias.toStdString();
        for (int round = 0; round < 6; ++round) {
            for (Cursor* c : {ca.get(), cb.get()}) {
                Row row = c->emptyRecord();
                row[2] = mark;
                CHECK_OK(c->insert(row));
                Row read;
                CHECK_OK(c->current(&read, false));
                QCOMPARE(Text(read[2]), mark);
                CHECK_OK(c->setToBegin());
                CHECK_OK(c->next(&read));
            }
            // The settings as the server saw them in a write's exchange.
            for (Cursor* c : {pa.get(), pb.get()}) {
                CHECK_OK(c->insert(c->emptyRecord()));
                Row read;
                CHECK_OK(c->current(&read, false));
                QCOMPARE(Text(read[1]) + " " + Text(read[2]) + " " + Text(read[3]),
                         std::string("8s 5s ISO, YMD"));
            }
        }
        QStringList names;
        CHECK_OK(surnames(a.get(), &names));
        QCOMPARE(names.filter(QString::fromStdString(mark)).size(), 12);
        // And in a script's.
        CHECK_OK(
            a->executeScript("DO $$ BEGIN IF current_setting('statement_timeout') <> '8s' THEN"
                             " RAISE EXCEPTION 'statement_timeout %', "
                             "current_setting('statement_timeout'); END IF; END $$"));
    }

    // What the cluster's superuser reads on the server in dir.
    QString sql(const std::string& where, const QString& query) {
        QString out;
        const QString failed = Run(pgcluster_, {"sql", QString::fromStdString(where), query}, &out);
        return failed.isEmpty() ? out : "failed: " + failed;
    }
    // Waits until the server in where answers query with want.
    bool waitFor(const std::string& where, const QString& query, const QString& want) {
        for (int i = 0; i < 600; ++i) {
            if (sql(where, query) == want) return true;
            QThread::msleep(50);
        }
        return false;
    }

    // A change whose commit went unconfirmed when the primary failed, posted
    // again on the standby that took over: saved once when the standby had
    // received it, made again when it had not, even once another
    // transaction on the new timeline has taken the lost one's id. When the
    // new row's key holds other values by then (changed by another user, or
    // another's row that took the key from the new server's sequence), it
    // is neither reported saved nor written again.
    void unconfirmedAcrossFailover_data() {
        QTest::addColumn<bool>("standbyHadIt");
        QTest::addColumn<bool>("changedSince");  // by another user, before it is posted again
        QTest::addColumn<bool>("keyTaken");      // another's new row took its key
        QTest::addColumn<QString>("servers");
        QTest::newRow("the standby had received it") << true << false << false << "2";
        QTest::newRow("the standby had it, changed since") << true << true << false << "6";
        QTest::newRow("the standby had not") << false << false << false << "3";
        QTest::newRow("the standby had not, its key taken since") << false << false << true << "8";
    }
    void unconfirmedAcrossFailover() {
        QFETCH(bool, standbyHadIt);
        QFETCH(bool, changedSince);
        QFETCH(bool, keyTaken);
        QFETCH(QString, servers);
        const std::string primary = path(qPrintable("p" + servers)),
                          standby = path(qPrintable("s" + servers));
        QString failed = Run(pgcluster_, {"start", QString::fromStdString(primary)});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        failed = Run(pgcluster_, {"standby", QString::fromStdString(primary),
                                  QString::fromStdString(standby), "sync"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The commit waits until the standby has applied it: held up, with
        // the standby's replay paused, or the WAL sender stopped.
        QString sender;
        if (standbyHadIt) {
            QCOMPARE(sql(standby, "SELECT pg_wal_replay_pause()"), QString(""));
        } else {
            sender = sql(primary, "SELECT pid FROM pg_stat_replication");
            QVERIFY(sender.toInt() > 0);
            QCOMPARE(::kill(sender.toInt(), SIGSTOP), 0);
        }
        const ParamList params{"DATABASE NAME=norvela_test", "USER NAME=norvela_rw",
                               "SERVER NAME=" + standby + "," + primary};
        std::unique_ptr<Database> db;
        CHECK_OK(engine_->openDatabase("pair", params, Env("NORVELA_PG_RW_PASSWORD"), &db));
        std::unique_ptr<Cursor> c;
        CHECK_OK(openContacts(db.get(), OpenMode::ReadWrite, &c));
        Row values = c->emptyRecord();
        values[2] = std::string("Unconfirmed");
        Status first;
        std::thread poster([&] { first = c->insert(values); });
        const bool waiting = waitFor(
            primary, "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'SyncRep'", "1");
        if (standbyHadIt)
            QVERIFY(waitFor(
                primary,
                "SELECT count(*) FROM pg_stat_replication WHERE flush_lsn = pg_current_wal_lsn()",
                "1"));
        if (!sender.isEmpty()) ::kill(sender.toInt(), SIGKILL);
        failed = Run(pgcluster_, {"halt", QString::fromStdString(primary)});
        poster.join();
        QVERIFY(waiting);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY2(first.code() == code::ConnectionLost || first.code() == code::ChangeUnconfirmed,
                 first.toString().c_str());
        QVERIFY2(first.toString().find("Posting it again finds out") != std::string::npos,
                 first.toString().c_str());
        if (standbyHadIt) QCOMPARE(sql(standby, "SELECT pg_wal_replay_resume()"), QString(""));
        failed = Run(pgcluster_, {"promote", QString::fromStdString(standby)});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Transactions on the new timeline take ids up to the lost one's.
        for (int i = 0; i < 40; ++i) (void)sql(standby, "SELECT pg_current_xact_id()");
        if (changedSince)
            QCOMPARE(sql(standby,
                         "UPDATE tblnorvela SET nome = 'Changed' WHERE cognome = 'Unconfirmed'"),
                     QString("UPDATE 1"));

        if (keyTaken)
            QCOMPARE(sql(standby, "INSERT INTO tblnorvela (cognome) VALUES ('Another')"),
                     QString("INSERT 0 1"));

        CHECK_OK(db->reconnect(params, Env("NORVELA_PG_RW_PASSWORD")));
        if (changedSince || keyTaken) {
            const Status again = c->insert(values);
            QCOMPARE(again.code(), code::RecordChanged);
            QCOMPARE(sql(standby, "SELECT count(*) FROM tblnorvela WHERE cognome = 'Unconfirmed'"),
                     QString(changedSince ? "1" : "0"));
            QCOMPARE(sql(standby, "SELECT count(*) FROM tblnorvela"), QString("1"));
            std::printf(
                "unconfirmed insert, primary failed, %s: runs 1, written twice 0, "
                "reported saved 0, refused as changed\n",
                changedSince ? "changed since" : "its key taken since");
            Run(pgcluster_, {"stop", QString::fromStdString(standby)});
            Run(pgcluster_, {"stop", QString::fromStdString(primary)});
            return;
        }
        CHECK_OK(c->insert(values));
        Row row;
        CHECK_OK(c->current(&row, false));
        QCOMPARE(Text(row[2]), std::string("Unconfirmed"));
        QCOMPARE(Text(row[1]), std::string("NULL"));
        QCOMPARE(sql(standby, "SELECT count(*) FROM tblnorvela WHERE cognome = 'Unconfirmed'"),
                 QString("1"));
        std::printf(
            "unconfirmed change, primary failed, %s: runs 1, written twice 0, lost 0, settled %s\n",
            standbyHadIt ? "the standby had it" : "the standby had not",
            standbyHadIt ? "as saved" : "by writing it again");
        Run(pgcluster_, {"stop", QString::fromStdString(standby)});
        Run(pgcluster_, {"stop", QString::fromStdString(primary)});
    }

    // Fifty users at once through the data layer, for a bounded time, on a
    // primary with a synchronous standby; with a failover in the middle.
    // Every change reported saved is in the table exactly once (once at
    // most when another user may have changed it since), nothing is written
    // twice, and no operation waits past the 15 seconds the README states.
    void manyUsers_data() {
        QTest::addColumn<bool>("failover");
        QTest::addColumn<bool>("synchronous");
        QTest::addColumn<QString>("servers");
        QTest::newRow("fifty users") << false << true << "4";
        QTest::newRow("fifty users, the primary fails") << true << true << "5";
        // Asynchronous: the last acknowledged changes may be lost with the
        // primary (counted, not failed); nothing is ever written twice.
        QTest::newRow("fifty users, asynchronous, the primary fails") << true << false << "7";
    }
    void manyUsers() {
        QFETCH(bool, failover);
        QFETCH(bool, synchronous);
        QFETCH(QString, servers);
        const int users = 50;
        const int asked = qEnvironmentVariableIntValue("NORVELA_LOAD_SECONDS");
        const int seconds = asked > 0 ? std::max(4, asked) : 12;
        const std::string primary = path(qPrintable("p" + servers)),
                          standby = path(qPrintable("s" + servers));
        qputenv("NORVELA_PG_MAX_CONNECTIONS", "150");
        QString failed = Run(pgcluster_, {"start", QString::fromStdString(primary)});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QStringList standbyArgs{"standby", QString::fromStdString(primary),
                                QString::fromStdString(standby)};
        if (synchronous) standbyArgs << "sync";
        failed = Run(pgcluster_, standbyArgs);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(sql(primary,
                     "INSERT INTO tblnorvela (nome, cognome) SELECT 'n' || i, 's' || i"
                     " FROM generate_series(1, 200) AS i"),
                 QString("INSERT 0 200"));
        const std::string config = path(qPrintable("load" + servers + ".ini"));
        std::ofstream(config) << Alias("nvo", "SERVER NAME=" + standby + "," + primary);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NORVELA_ENGINE_CONFIG", QString::fromStdString(config));
        env.insert("NORVELA_LOAD_PASSWORD", QString::fromStdString(Env("NORVELA_PG_RW_PASSWORD")));
        std::vector<std::unique_ptr<QProcess>> loaders;
        for (int i = 0; i < users; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            p->start(NV_LOADER, {QString::number(i), QString::number(seconds)});
            loaders.push_back(std::move(p));
        }
        double recovery = 0;
        if (failover) {
            // The fault's moment is the schedule of the run, not a state.
            QThread::msleep(static_cast<unsigned long>(seconds) * 500);
            const auto start = std::chrono::steady_clock::now();
            failed = Run(pgcluster_, {"halt", QString::fromStdString(primary)});
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
            failed = Run(pgcluster_, {"promote", QString::fromStdString(standby)});
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
            recovery =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        QMap<QString, int> said;      // what the users were told, by kind
        QMap<QString, QString> fate;  // mark -> I, D, d, U, E
        long longest = 0;
        int refusedConflict = 0, refusedLost = 0, refusedOther = 0;
        QStringList others;
        QStringList told;  // every line the users wrote, for the report of a fault
        for (auto& p : loaders) {
            QVERIFY(p->waitForFinished((seconds + 90) * 1000));
            QCOMPARE(p->exitCode(), 0);
            for (const QString& line :
                 QString::fromUtf8(p->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
                told << line;
                const QStringList w = line.split(' ');
                if (w.size() < 2) continue;
                const QString kind = w[0];
                if (kind == "T") longest = std::max(longest, w[1].toLong());
                if (kind == "I" || kind == "E" || kind == "D") ++said[kind];
                if (kind == "I" || kind == "E") fate[w[1]] = kind;
                if ((kind == "D" || kind == "d" || kind == "U") && fate.value(w[1]) != "D")
                    fate[w[1]] = kind;
                if (kind == "R" && w.size() >= 3) {
                    const auto code = static_cast<Code>(w[2].toInt());
                    if (code == code::RecordChanged || code == code::RecordDeleted ||
                        code == code::RecordLocked)
                        ++refusedConflict;
                    else if (code == code::ConnectionLost || code == code::ServerTimeout ||
                             code == code::ServerUnreachable || code == code::ChangeUnconfirmed ||
                             code == code::ChangePending)
                        ++refusedLost;
                    else {
                        ++refusedOther;
                        if (others.size() < 5) others << line;
                    }
                }
            }
        }
        // The table as it stands: how often each mark is there.
        QMap<QString, int> there;
        const QString rows = sql(failover ? standby : primary,
                                 "SELECT cognome FROM tblnorvela UNION ALL"
                                 " SELECT nome FROM tblnorvela");
        QVERIFY(!rows.startsWith("failed"));
        for (const QString& v : rows.split('\n', Qt::SkipEmptyParts)) ++there[v];
        int lost = 0, twice = 0;
        QStringList faults;
        for (auto it = fate.begin(); it != fate.end(); ++it) {
            const int n = there.value(it.key());
            const QString& f = it.value();
            // Saved inserts stand once; edits at most once (another may have
            // changed the row since); deleted rows are gone; given-up changes
            // and unfinished deletes may be there once.
            const bool ok = f == "I" ? n == 1 : f == "D" ? n == 0 : n <= 1;
            if (ok) continue;
            if (n > 1)
                ++twice;
            else
                ++lost;
            if (faults.size() < 5)
                faults << it.key() + " " + f + " x" + QString::number(n) + " [" +
                              told.filter(it.key()).join(", ") + "]";
        }
        for (auto it = there.begin(); it != there.end(); ++it)
            if (it.value() > 1 && (it.key().startsWith('c') || it.key().startsWith('e'))) ++twice;
        const int acknowledged = said.value("I") + said.value("E") + said.value("D");
        std::printf(
            "%s%s: %d users, %d s: %d changes acknowledged (%.0f/s: %d inserts, %d edits, %d "
            "deletes),"
            " %d refused as conflicts, %d on a lost connection, %d otherwise; lost %d, written "
            "twice %d;"
            " longest operation %ld ms%s\n",
            failover ? "failover in the middle" : "no fault", synchronous ? "" : " (asynchronous)",
            users, seconds, acknowledged, acknowledged / double(seconds), said.value("I"),
            said.value("E"), said.value("D"), refusedConflict, refusedLost, refusedOther, lost,
            twice, longest,
            failover ? qPrintable(QString("; halt and promote took %1 s").arg(recovery, 0, 'f', 2))
                     : "");
        QVERIFY2((lost == 0 || !synchronous) && twice == 0, qPrintable(faults.join("; ")));
        QVERIFY2(refusedOther == 0, qPrintable(others.join("; ")));
        QVERIFY2(longest < 15000, qPrintable(QString::number(longest)));
        QVERIFY(said.value("I") > 0 && said.value("E") > 0);
        Run(pgcluster_, {"stop", QString::fromStdString(standby)});
        Run(pgcluster_, {"stop", QString::fromStdString(primary)});
    }

    // The primary fails and the standby takes over: the operation that
    // meets the loss says so, the reconnect finds the new primary through
    // the list, the cursor goes on from its row, and every change that was
    // acknowledged before is there (synchronous replication).
    void failoverFindsTheNewPrimary() {
        std::unique_ptr<Database> db;
        CHECK_OK(open("pair", &db));
        CHECK_OK(insertContact(db.get(), "Acknowledged"));
        std::unique_ptr<Cursor> c;
        CHECK_OK(openContacts(db.get(), OpenMode::ReadWrite, &c));
        CHECK_OK(c->setToBegin());
        Row row;
        CHECK_OK(c->next(&row));
        const std::string first = Text(row[2]);

        QString failed = Run(pgcluster_, {"halt", QString::fromStdString(primary_)});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        failed = Run(pgcluster_, {"promote", QString::fromStdString(standby_)});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        Status st = c->reread();
        if (st.ok()) st = c->current(&row, false);
        QVERIFY2(st.code() == code::ConnectionLost || db->connectionLost(), st.toString().c_str());
        AliasInfo info;
        QVERIFY(engine_->describeAlias("pair", &info).ok());
        CHECK_OK(db->reconnect(info.params, Env("NORVELA_PG_RW_PASSWORD")));
        CHECK_OK(c->current(&row, false));
        QCOMPARE(Text(row[2]), first);
        QStringList names;
        CHECK_OK(surnames(db.get(), &names));
        QVERIFY2(names.contains("Acknowledged") && names.contains("Quaglia"),
                 qPrintable(names.join(',')));
        // The new primary takes writes.
        CHECK_OK(insertContact(db.get(), "AfterFailover"));
    }
};

QTEST_GUILESS_MAIN(TestServers)
#include "tst_servers.moc"
