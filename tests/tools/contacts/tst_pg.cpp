// norvela-contacts end to end on the throwaway PostgreSQL server of the
// test run: round trips through each format, an import that is refused
// whole when a later file is broken, the read-only role and a wrong
// password, the data on standard input after the password's line, and
// syncs with a folder killed at random points, with the state on the
// server and the triggers run for a user who is not the owner. The program logs in as
// norvela_rw with its password on a descriptor; the test's own libpq connection resets and reads
// the table.
#include "fixtures/syncrounds.h"

#include <libpq-fe.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <fstream>

namespace {

// An unset variable and an empty one both give "", so a caller can only test for emptiness.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// What one run of the program left behind. An exit of -1 means that it crashed, so it can't be
// mistaken for one of the program's own codes.
struct Run {
    int exit = -1;
    QString out, err;
};

// The program in a session of its own, the password on standard input
// (and after its line, data the program may read from there).
Run Contacts(const QString& config, const QStringList& args, const std::string& password,
             const QByteArray& data = {}) {
    QProcess p;
    p.start("setsid",
            QStringList{"-w", NORVELA_CONTACTS, "--config", config, "--password-fd", "0"} + args);
    if (!p.waitForStarted()) qFatal("setsid did not start");
    p.write(QByteArray::fromStdString(password + "\n") + data);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
               QString::fromUtf8(p.readAllStandardOutput()),
               QString::fromUtf8(p.readAllStandardError())};
}

QString Describe(const Run& r) {
    return QString("exit %1\nout: %2\nerr: %3").arg(r.exit).arg(r.out, r.err);
}

}  // namespace

class TestPg : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString config_;
    PGconn* owner_ = nullptr;

    void Exec(const char* sql) {
        PGresult* r = PQexec(owner_, sql);
        const bool ok =
            PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        QVERIFY2(ok, PQerrorMessage(owner_));
    }
    QStringList Rows() {
        PGresult* r = PQexec(
            owner_,
            "SELECT concat_ws('|', coalesce(NOME,''), coalesce(COGNOME,''), coalesce(EMAIL,''), "
            "coalesce(TELEFONO,''), coalesce(TELEFONINO,''), coalesce(FAX,'')) FROM TBLNORVELA "
            "ORDER BY ID");
        QStringList rows;
        for (int i = 0; i < PQntuples(r); ++i) rows << QString::fromUtf8(PQgetvalue(r, i, 0));
        PQclear(r);
        return rows;
    }
    void WriteFile(const QString& name, const QByteArray& bytes) {
        QFile f(dir_.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private slots:
    void initTestCase() {
        const std::string socket = Env("NORVELA_PG_SOCKET");
        QVERIFY2(!socket.empty(), "NORVELA_PG_SOCKET names no server: run through ctest");
        config_ = dir_.filePath("engine.ini");
        std::ofstream(config_.toStdString())
            << "[nvo]\nDRIVER=POSTGRESQL\nSERVER NAME=" << socket
            << "\nDATABASE NAME=norvela_test\nUSER NAME=norvela_rw\n"
            << "[reader]\nDRIVER=POSTGRESQL\nSERVER NAME=" << socket
            << "\nDATABASE NAME=norvela_test\nUSER NAME=norvela_ro\n";
        const std::string password = Env("NORVELA_PG_OWNER_PASSWORD");
        const char* keys[] = {"host", "dbname", "user", "password", nullptr};
        const char* values[] = {socket.c_str(), "norvela_test", "norvela_owner", password.c_str(),
                                nullptr};
        owner_ = PQconnectdbParams(keys, values, 0);
        QVERIFY2(PQstatus(owner_) == CONNECTION_OK, PQerrorMessage(owner_));
    }
    void cleanupTestCase() { PQfinish(owner_); }

    void init() {
        Exec(
            "GRANT SELECT, INSERT, UPDATE, DELETE ON TBLNORVELA TO norvela_rw;"
            "TRUNCATE TBLNORVELA RESTART IDENTITY;"
            "INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX) VALUES"
            " ('Lidia', 'Ferrante', 'lidia@example.org', '011 555 0142', '333 555 0199', NULL),"
            " ('Anna, Maria', 'D''Angelo; \"Nena\"', 'a,b;c@example.org', NULL, '\\', NULL),"
            " (E'due\\nrighe', 'Ñúñez 李', 'zoë@exämple.org', NULL, NULL, '📞 1');");
    }

    void roundTrip_data() {
        QTest::addColumn<QStringList>("exportArgs");
        QTest::newRow("csv") << QStringList{"--format", "csv"};
        QTest::newRow("vcard 3.0") << QStringList{"--format", "vcard"};
        QTest::newRow("vcard 4.0") << QStringList{"--format", "vcard", "--vcard-version", "4.0"};
    }
    void roundTrip() {
        QFETCH(QStringList, exportArgs);
        const std::string password = Env("NORVELA_PG_RW_PASSWORD");
        const QStringList before = Rows();
        const QString file = dir_.filePath(exportArgs[1] == "csv" ? "out.csv" : "out.vcf");
        Run r = Contacts(config_, QStringList{"export"} + exportArgs + QStringList{"-o", file},
                         password);
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        Exec("TRUNCATE TBLNORVELA");
        r = Contacts(config_, {"import", file}, password);
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        QVERIFY2(r.out.startsWith("3 contacts imported"), qPrintable(r.out));
        QCOMPARE(Rows(), before);
    }

    void brokenLaterFileImportsNothing() {
        WriteFile("a.csv", "NOME,COGNOME\nAda,Rossi\nBo,Neri\n");
        WriteFile("b.csv", "NOME,COGNOME\nCarla,\"Blu\n");
        const QStringList before = Rows();
        const Run r = Contacts(config_, {"import", dir_.filePath("a.csv"), dir_.filePath("b.csv")},
                               Env("NORVELA_PG_RW_PASSWORD"));
        QCOMPARE(r.exit, 1);
        QVERIFY2(
            r.err.contains(
                "b.csv:2: a quoted value begun in this record is not closed; nothing imported"),
            qPrintable(r.err));
        QCOMPARE(Rows(), before);
    }

    void dataFollowsThePasswordOnStandardInput() {
        // Standard input stays open after the password: the server's socket
        // must not take its descriptor, or the import reads the socket.
        const Run r = Contacts(config_, {"import", "--format", "csv", "-"},
                               Env("NORVELA_PG_RW_PASSWORD"), "NOME,COGNOME\nAda,Rossi\nBo,Neri\n");
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        QCOMPARE(r.out, QString("2 contacts imported\n"));
        QCOMPARE(Rows().mid(3), (QStringList{"Ada|Rossi||||", "Bo|Neri||||"}));
    }

    void syncBrokenOffRuns() {
        Exec(
            "GRANT SELECT, INSERT, UPDATE, DELETE ON NORVELA_ROWUID, NORVELA_DELETED, "
            "NORVELA_SYNC_TARGET, NORVELA_SYNC_STATE, NORVELA_SYNC_CARD TO norvela_rw");
        nv::test::TableSide table{[&](const std::string& sql) { Exec(sql.c_str()); },
                                  [&](const std::string& sql) {
                                      std::vector<std::string> out;
                                      PGresult* r = PQexec(owner_, sql.c_str());
                                      for (int i = 0; i < PQntuples(r); ++i)
                                          out.push_back(PQgetvalue(r, i, 0));
                                      PQclear(r);
                                      return out;
                                  }};
        QTemporaryDir folder;
        const auto side = nv::test::VdirSide(folder.path().toStdString());
        nv::test::BrokenOffSetup setup;
        setup.command = {NORVELA_CONTACTS, "--config", config_, "--password-fd", "0"};
        setup.input = QByteArray::fromStdString(Env("NORVELA_PG_RW_PASSWORD") + "\n");
        setup.seed = static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch());
        const nv::test::BrokenOffResult r = nv::test::RunBrokenOff(setup, table, *side);
        qInfo("seed %u\n%s", setup.seed, nv::test::BrokenOffTable("vdir on PostgreSQL", r).c_str());
        QVERIFY2(r.lost == 0 && r.duplicated == 0, (r.details + r.finalRun).c_str());
        QVERIFY2(r.finalRun.find("; received 0 new, 0 changed, 0 deleted; 0 conflicts") !=
                     std::string::npos,
                 r.finalRun.c_str());
        // What the sync deleted here, as norvela_rw, can be brought back.
        const Run listed = Contacts(config_, {"deleted"}, Env("NORVELA_PG_RW_PASSWORD"));
        QVERIFY2(listed.exit == 0 && listed.out.contains("Rita"), qPrintable(Describe(listed)));
    }

    void readOnlyRoleAndWrongPassword() {
        Run r = Contacts(config_, {"--alias", "reader", "import", "--format", "csv", "-"},
                         Env("NORVELA_PG_RO_PASSWORD"));
        QCOMPARE(r.exit, 1);
        QVERIFY2(r.err.contains("TBLNORVELA on reader can only be read; nothing imported"),
                 qPrintable(Describe(r)));
        r = Contacts(config_, {"--alias", "reader", "list", "--format", "tsv", "lidia"},
                     Env("NORVELA_PG_RO_PASSWORD"));
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        QCOMPARE(r.out.count('\n'), 2);
        r = Contacts(config_, {"list"}, "not-the-password");
        QCOMPARE(r.exit, 1);
        QVERIFY(!r.err.contains("not-the-password"));
        QVERIFY2(r.err.contains("norvela-contacts: "), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestPg)
#include "tst_pg.moc"
