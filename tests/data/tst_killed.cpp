// A program killed (SIGKILL) while it posts through the data layer, on a
// file in either journal: after each kill the file passes SQLite's
// integrity check and holds every change the program had been told was
// saved. NORVELA_KILL_RUNS sets how many kills (default 40).
#include "fixtures/freshfile.h"
#include "fixtures/tempdb.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <map>
#include <set>

using nv::test::TempDb;
using nv::test::TextRows;

namespace {

int Runs() {
    const int n = qEnvironmentVariableIntValue("NORVELA_KILL_RUNS");
    return n > 0 ? n : 40;
}

}  // namespace

class TestKilled : public QObject {
    Q_OBJECT

private slots:
    void killedWhilePosting_data();
    void killedWhilePosting();
};

void TestKilled::killedWhilePosting_data() { nv::test::AddJournalRows(); }

void TestKilled::killedWhilePosting() {
    QFETCH(bool, wal);
    TempDb db;
    db.CreateContacts({{"fixed", "0"}});
    if (wal) db.Exec("PRAGMA journal_mode = WAL");
    db.WriteDefaultAlias();

    std::set<long> inserted;  // acknowledged, and no delete of it was asked
    std::set<long> deleted;   // acknowledged deletes
    long modified = 0;        // the last acknowledged COGNOME of "fixed"
    long modifying = 0;       // the last one asked
    long next = 1;
    long acknowledged = 0;
    QRandomGenerator random(12);

    for (int run = 0; run < Runs(); ++run) {
        QProcess poster;
        poster.setProcessChannelMode(QProcess::SeparateChannels);
        poster.start(NORVELA_POSTER, {QString::number(next)});
        QVERIFY2(poster.waitForStarted(), qPrintable(poster.errorString()));
        QByteArray out;
        while (!out.contains("ready\n")) {
            QVERIFY2(poster.waitForReadyRead(10000), "the poster did not start posting");
            out += poster.readAllStandardOutput();
        }
        // Kill it somewhere in the middle of a post, after a random while.
        QElapsedTimer timer;
        timer.start();
        const int wait = static_cast<int>(random.bounded(5, 60));
        while (timer.elapsed() < wait) {
            poster.waitForReadyRead(1);
            out += poster.readAllStandardOutput();
        }
        poster.kill();
        QVERIFY(poster.waitForFinished(10000));
        out += poster.readAllStandardOutput();
        QCOMPARE(poster.exitStatus(), QProcess::CrashExit);

        // Only complete lines count: a line cut by the kill was not said.
        const qsizetype end = out.lastIndexOf('\n');
        for (const QByteArray& line : out.left(end + 1).split('\n')) {
            if (line.size() < 3 || line[1] != ' ') continue;
            QVERIFY2(line[0] != 'E', line.constData());
            const long n = line.mid(2).toLong();
            next = std::max(next, n + 1);
            switch (line[0]) {
            case 'I':
                inserted.insert(n);
                ++acknowledged;
                break;
            case 'd': inserted.erase(n); break;  // either way from here on
            case 'D':
                deleted.insert(n);
                ++acknowledged;
                break;
            case 'm': modifying = n; break;
            case 'M':
                modified = n;
                ++acknowledged;
                break;
            default: break;
            }
        }

        const QString at = QString("after kill %1").arg(run + 1);
        std::string problem;
        QVERIFY2(nv::test::SoundFile(db.DbPath(), &problem),
                 qPrintable(at + ": " + QString::fromStdString(problem)));
        TextRows rows;
        QVERIFY2(
            nv::test::QueryFresh(db.DbPath(), "SELECT NOME FROM TBLNORVELA WHERE NOME LIKE 'k%'",
                                 &rows, &problem),
            problem.c_str());
        std::set<long> present;
        for (const auto& row : rows) present.insert(std::stol(row[0].substr(1)));
        for (long n : inserted)
            QVERIFY2(present.count(n),
                     qPrintable(at + QString(": acknowledged insert k%1 lost").arg(n)));
        for (long n : deleted)
            QVERIFY2(!present.count(n),
                     qPrintable(at + QString(": acknowledged delete k%1 lost").arg(n)));
        QVERIFY(nv::test::QueryFresh(
            db.DbPath(), "SELECT COGNOME FROM TBLNORVELA WHERE NOME = 'fixed'", &rows, &problem));
        QCOMPARE(rows.size(), std::size_t{1});
        const long stored = std::stol(rows[0][0]);
        QVERIFY2(
            stored >= modified && stored <= std::max(modified, modifying),
            qPrintable(at + QString(": COGNOME %1, acknowledged %2").arg(stored).arg(modified)));
    }
    qInfo("%d kills, %ld acknowledged changes, 0 lost", Runs(), acknowledged);
}

QTEST_GUILESS_MAIN(TestKilled)
#include "tst_killed.moc"
