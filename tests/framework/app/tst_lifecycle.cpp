// The whole program frame as a process: SIGTERM (and SIGHUP) end the main
// loop normally with the modules destroyed last created first and exit
// code 0; a module failing at start-up gives the fatal box and exit code 1,
// the window never shown.
#include <QProcess>
#include <QtTest>

#include <csignal>

class TestLifecycle : public QObject {
    Q_OBJECT

private:
    static QStringList Lines(QProcess& p) {
        return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

private slots:
    void signalEndsTheProgramNormally_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signalEndsTheProgramNormally() {
        QFETCH(int, signal);
        QProcess p;
        p.start(QStringLiteral(NV_PROBE), {"run"});
        QVERIFY(p.waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains("running"), 20000);
        QVERIFY(out.contains("running shown"));
        ::kill(static_cast<pid_t>(p.processId()), signal);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QStringList lines =
            QString::fromUtf8(out + p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines, (QStringList{"running shown", "loop ended", "destroyed ProbeData",
                                     "destroyed ProbeForm", "exit 0"}));
    }

    void startUpFailureGivesTheFatalBoxAndExitCodeOne() {
        QProcess p;
        p.start(QStringLiteral(NV_PROBE), {"fatal"});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 1);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QRegularExpression expected(
            "^box Application Error\n"
            "text Exception Exception in module nv_probe at [0-9A-F]{8}\\.\n"
            "Cannot open T\\.\n"
            "destroyed ProbeData\n"
            "destroyed ProbeForm\n"
            "exit 1\n$");
        QVERIFY2(expected.match(out).hasMatch(), qPrintable(out));
    }
};

QTEST_GUILESS_MAIN(TestLifecycle)

#include "tst_lifecycle.moc"
