// norvela-contacts end to end on SQLite: the built program run as a
// process (with no controlling terminal) on a contact table in a temporary
// folder. Round trips through each format, an import that is all or
// nothing, the refusals and their messages, the login on the command line,
// list, duplicates and the folder of cards.
#include "fixtures/tempdb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

using nv::test::TempDb;

namespace {

// What one run of the program left behind. The exit code starts at -1 and stays there unless the
// process ended normally, so a crash or a run killed at the time limit cannot pass for the 0, 1 or
// 2 that the tests expect.
struct Run {
    int exit = -1;
    QString out;
    QString err;
};

// Runs the program in a session of its own (setsid: no terminal to ask a
// password on), with input on its standard input.
Run Contacts(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    // With -w setsid waits for the program and hands on its exit code. Without it setsid may fork
    // and return 0 at once, whatever the program then does.
    p.start("setsid", QStringList{"-w", NORVELA_CONTACTS} + args);
    // QVERIFY leaves a function without a value, which does not fit one that returns a Run, so
    // qFatal ends the whole test program here.
    if (!p.waitForStarted()) qFatal("setsid did not start");
    p.write(input);
    // The input must come to an end, or a command that reads "-" would wait for more until the
    // time limit. The queued bytes are still written first, while waitForFinished runs.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        // The second wait lets QProcess take note of the killed process, so that exitStatus
        // reports a crash below and the exit code becomes -1.
        p.waitForFinished();
    }
    Run r;
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Both streams go into one call of arg, which fills %2 and %3 in a single pass. With two calls, a
// "%3" printed by the program would be taken for a place to fill.
QString Describe(const Run& r) { return QString("exit %1\nout: %2\nerr: %3").arg(r.exit).arg(r.out, r.err); }

// A macro and not a function, because QVERIFY2 returns from the function it stands in: this way a
// failed run ends the test itself and is reported at the test's own line.
#define RUN_OK(r) QVERIFY2((r).exit == 0, qPrintable(Describe(r)))

// A failed open marks the running test as failed but returns only from this helper; the caller
// goes on. The file is closed when f goes out of scope, so the bytes are written out before the
// next command is started.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The tricky contacts of the round trips.
const std::vector<std::vector<std::string>> kTricky = {
    {"Ada", "Rossi", "ada.rossi@example.org", "011 555 0101", "333 555 0101", "011 555 0102"},
    {"Anna, Maria", "D'Angelo; \"Nena\"", "a,b;c@example.org", "+39 (011) 555-0103", "\\", ""},
    {"due\nrighe", " blanks ", "", "", "", "tab\tvalue"},
    {"Zoë Åsa", "Ñúñez 李 Ørsted", "zoë@exämple.org", "", "", "📞 1"},
    {"", "Neri", "", "", "", ""},
};

}  // namespace

// A slot whose name ends in _data fills a table, and the slot of the same name then runs once for
// each of its rows. Tests that touch contacts make a TempDb of their own and write the default
// alias before the program is run, so no test depends on the rows of another.
class TestProgram : public QObject {
    Q_OBJECT

private:
    // One text per contact, in ID order, with the six columns joined by "|"; a contact with two
    // names only reads "Old|Row||||". In SQL a NULL joined to a text makes the whole result NULL,
    // hence ifnull on each column; a NULL and an empty value therefore compare equal here. The ID
    // is left out, so imported rows may be numbered differently but must keep their order.
    QStringList Rows(TempDb& db) {
        QStringList rows;
        for (const std::string& r :
             db.Query("SELECT ifnull(NOME,'') || '|' || ifnull(COGNOME,'') || '|' || ifnull(EMAIL,'') || '|' || "
                      "ifnull(TELEFONO,'') || '|' || ifnull(TELEFONINO,'') || '|' || ifnull(FAX,'') "
                      "FROM TBLNORVELA ORDER BY ID"))
            rows << QString::fromStdString(r);
        return rows;
    }

private slots:
    void roundTrip_data();
    void roundTrip();
    void importIsAllOrNothing_data();
    void importIsAllOrNothing();
    void skipInvalidAndDryRun();
    void databaseRefusalImportsNothing();
    void hugeLineIsRefused();
    void usageErrors_data();
    void usageErrors();
    void loginOnTheCommandLine();
    void readOnlyTableRefusesImport();
    void listSearchesIgnoringCaseAndAccents();
    void duplicatesGroupsProbableMatches();
    void splitWritesOneStableFilePerContact();
};

void TestProgram::roundTrip_data() {
    // The format has to stay the second word of each row: roundTrip reads exportArgs[1] for the
    // ending of the file and again for --format on import.
    QTest::addColumn<QStringList>("exportArgs");
    QTest::newRow("csv") << QStringList{"--format", "csv"};
    QTest::newRow("vcard 3.0") << QStringList{"--format", "vcard"};
    QTest::newRow("vcard 4.0") << QStringList{"--format", "vcard", "--vcard-version", "4.0"};
}

void TestProgram::roundTrip() {
    QFETCH(QStringList, exportArgs);
    TempDb db;
    db.CreateContacts(kTricky);
    db.WriteDefaultAlias();
    const QStringList before = Rows(db);
    // The ending matters, because the first import below gives no --format and the program has to
    // tell the format from the file's name.
    const QString file = QString::fromStdString(db.Dir()) + (exportArgs[1] == "csv" ? "/out.csv" : "/out.vcf");
    Run r = Contacts(QStringList{"export"} + exportArgs + QStringList{"-o", file});
    RUN_OK(r);
    QCOMPARE(r.out, QString("5 contacts exported to %1\n").arg(file));
    // Only the two read bits for group and others are kept by the mask, and neither may be set: an
    // exported address book is for its owner alone.
    QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // With the table emptied, the rows compared below can come only from the exported file.
    db.Exec("DELETE FROM TBLNORVELA");
    r = Contacts({"import", file});
    RUN_OK(r);
    QVERIFY2(r.out.startsWith("5 contacts imported"), qPrintable(r.out));
    QCOMPARE(r.err, QString());  // no progress line when not on a terminal
    QCOMPARE(Rows(db), before);
    // Standard output carries the same text as the file.
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The same bytes now go in on standard input. The name "-" has no ending to tell a format
    // from, so this import has to name it.
    const QByteArray written = f.readAll();
    db.Exec("DELETE FROM TBLNORVELA");
    r = Contacts({"import", "--format", exportArgs[1], "-"}, written);
    RUN_OK(r);
    QCOMPARE(Rows(db), before);
}

void TestProgram::importIsAllOrNothing_data() {
    QTest::addColumn<QByteArray>("second");  // the second file, after a good one
    QTest::addColumn<QString>("message");
    QTest::newRow("a truncated card")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:Blu;Carla;;;\nEND:VCARD\nBEGIN:VCARD\nVERSION:3.0\nN:Gial")
        << "b.vcf:5: the card begun here has no END:VCARD (the file ends at line 7); nothing imported";
    // One character more than the column holds, so the row tests the limit itself. The surname is
    // the first part of N, and the line given is that of the card's BEGIN.
    QTest::newRow("a value wider than its column")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:" + QByteArray(31, 'z') + ";Carla;;;\nEND:VCARD\n")
        << "b.vcf:1: card 1: COGNOME is 31 characters long; the column's width is 30";
    // In UTF-8 each "è" takes two bytes, so a count of bytes would report 62 here in place of 31.
    QTest::newRow("a width counted in characters, not bytes")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:Blu;" + QString("è").repeated(31).toUtf8() + ";;;\nEND:VCARD\n")
        << "b.vcf:1: card 1: NOME is 31 characters long; the column's width is 30";
}

void TestProgram::importIsAllOrNothing() {
    QFETCH(QByteArray, second);
    QFETCH(QString, message);
    TempDb db;
    db.CreateContacts({{"Old", "Row"}});
    db.WriteDefaultAlias();
    const QString dir = QString::fromStdString(db.Dir());
    // The good file comes first on the command line. An import that wrote file by file would leave
    // Ada Rossi in the table when b.vcf fails, and the last comparison would show her beside the
    // old row.
    WriteFile(dir + "/a.vcf", "BEGIN:VCARD\nVERSION:3.0\nN:Rossi;Ada;;;\nEND:VCARD\n");
    WriteFile(dir + "/b.vcf", second);
    // The program inherits this folder, so the files can be given by bare name and the messages
    // start with "b.vcf:" and not with a temporary path.
    QDir::setCurrent(dir);
    const Run r = Contacts({"import", "a.vcf", "b.vcf"});
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains("norvela-contacts: " + message), qPrintable(r.err));
    QVERIFY2(r.err.trimmed().endsWith("nothing imported"), qPrintable(r.err));
    QCOMPARE(r.out, QString());
    QCOMPARE(Rows(db), QStringList{"Old|Row||||"});
}

void TestProgram::skipInvalidAndDryRun() {
    TempDb db;
    db.CreateContacts();
    db.WriteDefaultAlias();
    // Four cards with four fates. The first is good but has an address, which has no column. The
    // second has a surname of 40 characters for a column of 30. The third holds nothing but a
    // photo and so yields no contact. The fourth has no N, so its name is taken from FN, and it
    // brings two e-mails for one column.
    const QByteArray cards = "BEGIN:VCARD\nVERSION:3.0\nN:Rossi;Ada;;;\nADR:;;Via Po 1;Torino;;;\nEND:VCARD\n"
                             "BEGIN:VCARD\nVERSION:3.0\nN:" + QByteArray(40, 'w') + ";Bo;;;\nEND:VCARD\n"
                             "BEGIN:VCARD\nVERSION:3.0\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA\nEND:VCARD\n"
                             "BEGIN:VCARD\nVERSION:3.0\nFN:Carla Blu\nORG:Blu Srl\nEMAIL:c@example.org\n"
                             "EMAIL:c2@example.org\nEND:VCARD\n";
    Run r = Contacts({"import", "--dry-run", "--skip-invalid", "--format", "vcard", "-"}, cards);
    RUN_OK(r);
    // ADR comes from the first card, PHOTO from the third, ORG and the second EMAIL from the
    // fourth. Nothing is counted for the second card's own loss beyond "1 invalid", and the photo
    // card counts as empty, not as invalid.
    QCOMPARE(r.out, QString("2 contacts would be imported; 1 invalid skipped; 1 empty card or record skipped; "
                            "not stored: 1 ADR, 1 EMAIL, 1 ORG, 1 PHOTO\n"));
    QVERIFY2(r.err.contains("(standard input):6: card 2: COGNOME is 40 characters long; the column's width is 30"),
             qPrintable(r.err));
    QCOMPARE(Rows(db), QStringList());
    // Without --skip-invalid one bad card stops the other three. The message counts one contact
    // only, so the card without a name is no reason for refusal.
    r = Contacts({"import", "--format", "vcard", "-"}, cards);
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains("1 contact cannot be taken (--skip-invalid imports the others); nothing imported"),
             qPrintable(r.err));
    QCOMPARE(Rows(db), QStringList());
    r = Contacts({"import", "--skip-invalid", "--format", "vcard", "-"}, cards);
    RUN_OK(r);
    QCOMPARE(Rows(db), (QStringList{"Ada|Rossi||||", "Carla|Blu|c@example.org|||"}));
}

void TestProgram::databaseRefusalImportsNothing() {
    // A rule of the table's own refuses the third contact: the two before
    // it are rolled back, also with --skip-invalid, which skips only what
    // the import itself finds wrong.
    TempDb db;
    db.CreateContacts({{"Old", "Row", "old@example.org"}});
    // The index makes the third record collide with the old row's e-mail. The import's own checks
    // know nothing of it, so the refusal comes only when the row is written, after two others went
    // in.
    db.Exec("CREATE UNIQUE INDEX ONE_EMAIL ON TBLNORVELA(EMAIL)");
    db.WriteDefaultAlias();
    const QByteArray csv = "NOME,EMAIL\nAda,ada@example.org\nBo,bo@example.org\nCarla,old@example.org\n";
    for (const QStringList& extra : {QStringList{}, QStringList{"--skip-invalid"}}) {
        const Run r = Contacts(QStringList{"import", "--format", "csv"} + extra + QStringList{"-"}, csv);
        QCOMPARE(r.exit, 1);
        QVERIFY2(r.err.contains("(standard input):4: record 3: the database refused the contact: "), qPrintable(r.err));
        QVERIFY2(r.err.trimmed().endsWith("; nothing imported"), qPrintable(r.err));
        QCOMPARE(Rows(db), QStringList{"Old|Row|old@example.org|||"});
    }
}

void TestProgram::hugeLineIsRefused() {
    // A 100 MB line, in each format: refused at once, naming where.
    TempDb db;
    db.CreateContacts();
    db.WriteDefaultAlias();
    const QString dir = QString::fromStdString(db.Dir());
    const QByteArray huge(100 * 1024 * 1024, 'x');
    // The long line is the card's fourth, after BEGIN, VERSION and N. Line and value have separate
    // limits, 4 MiB for a line here and 1 MiB for a CSV value below.
    WriteFile(dir + "/huge.vcf", "BEGIN:VCARD\nVERSION:3.0\nN:Rossi;Ada;;;\nNOTE:" + huge + "\nEND:VCARD\n");
    // The value is quoted, and a quoted CSV value may run over several lines, so the limit met is
    // that of the value. The good record before it must not be left in the table either.
    WriteFile(dir + "/huge.csv", "NOME,COGNOME\nAda,Rossi\nBo,\"" + huge + "\"\n");
    Run r = Contacts({"import", dir + "/huge.vcf"});
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains("huge.vcf:4: a line longer than 4 MiB"), qPrintable(r.err));
    r = Contacts({"import", dir + "/huge.csv"});
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains("huge.csv:3: a value longer than 1 MiB"), qPrintable(r.err));
    QCOMPARE(Rows(db), QStringList());
}

void TestProgram::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no command") << QStringList{} << "no command";
    QTest::newRow("unknown command") << QStringList{"merge"} << "unknown command merge";
    // Arguments can be seen by other users in the list of processes, so this spelling has to stay
    // unknown; a password goes in through --password-fd.
    QTest::newRow("a password on the command line") << QStringList{"--password", "x", "list"} << "unknown option --password";
    QTest::newRow("import without a file") << QStringList{"import"} << "import needs a file";
    QTest::newRow("a format that cannot be told") << QStringList{"import", "contacts.txt"} << "cannot tell the format of contacts.txt";
    QTest::newRow("export without a format") << QStringList{"export"} << "export needs --format vcard or --format csv";
    QTest::newRow("CSV into a folder") << QStringList{"export", "--format", "csv", "--split", "d"} << "--split writes vCard files only";
    QTest::newRow("a vCard version we do not write") << QStringList{"export", "--format", "vcard", "--vcard-version", "2.1"} << "--vcard-version is 3.0 or 4.0";
    QTest::newRow("a descriptor that is not a number") << QStringList{"--password-fd", "x", "list"} << "--password-fd needs a descriptor number";
}

// No database and no alias are made here, so each mistake has to be found before the program tries
// to connect. Exit code 2 stands for a wrong command line, as against 1 for work that failed.
void TestProgram::usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Run r = Contacts(args);
    QCOMPARE(r.exit, 2);
    QVERIFY2(r.err.startsWith("norvela-contacts: " + message), qPrintable(r.err));
    QVERIFY(r.err.contains("usage: norvela-contacts"));
    // Usage that was asked for goes to standard output with exit code 0; after a mistake it goes
    // to standard error.
    for (const char* ask : {"--help", "-h", "help"}) {
        const Run help = Contacts({ask});
        RUN_OK(help);
        QVERIFY2(help.out.startsWith("usage: norvela-contacts"), ask);
    }
    QVERIFY(Contacts({"--version"}).out.startsWith("norvela-contacts "));
}

void TestProgram::loginOnTheCommandLine() {
    TempDb db;
    db.CreateContacts({{"Ada", "Rossi"}});
    // The user name in the alias is what makes the program want a password; the other tests leave
    // it out and are asked nothing.
    db.WriteDefaultAlias("USER NAME=SYSDBA\n");
    // No terminal and no descriptor: refused, saying how to give it.
    Run r = Contacts({"list"});
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains("no terminal to ask the password for SYSDBA on nvo (give it on a descriptor with "
                            "--password-fd N)"),
             qPrintable(r.err));
    QVERIFY2(r.err.contains("Cannot connect to database 'nvo'"), qPrintable(r.err));
    // From a descriptor (here standard input); the password shows nowhere.
    r = Contacts({"--password-fd", "0", "list", "--format", "tsv"}, "s3cret-test\n");
    RUN_OK(r);
    // Empty columns keep their tabs, so each row has seven fields. Since the whole output is
    // compared, only standard error is left to be searched for the password.
    QCOMPARE(r.out, QString("ID\tNOME\tCOGNOME\tEMAIL\tTELEFONO\tTELEFONINO\tFAX\n1\tAda\tRossi\t\t\t\t\n"));
    QVERIFY(!r.err.contains("s3cret"));
    // This counts on descriptor 9 being closed in the program; one left open and inherited from
    // this process would change the message.
    r = Contacts({"--password-fd", "9", "list"});
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains("cannot read the password from descriptor 9: Bad file descriptor"), qPrintable(r.err));
}

// The database file itself could be written; it is the alias that opens it read only. The import
// has to refuse, while list still works on the same alias.
void TestProgram::readOnlyTableRefusesImport() {
    TempDb db;
    db.CreateContacts({{"Ada", "Rossi"}});
    db.WriteDefaultAlias("OPEN MODE=READ ONLY\n");
    const Run r = Contacts({"import", "--format", "csv", "-"}, "NOME\nBo\n");
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains("TBLNORVELA on nvo can only be read; nothing imported"), qPrintable(r.err));
    RUN_OK(Contacts({"list"}));
}

void TestProgram::listSearchesIgnoringCaseAndAccents() {
    TempDb db;
    // The word "citta" has to find "Città" in a surname and "CITTADELLA" in a fax column, so the
    // search covers more than names and matches parts of words. The line break in the third
    // contact is printed as a backslash and an "n", which keeps one contact on one line.
    db.CreateContacts({{"José", "Città", "jose@example.org"},
                       {"Ada", "Rossi", "ada@example.org", "011 555 0101"},
                       {"Bo", "line\nbreak", "", "", "", "CITTADELLA 1"}});
    db.WriteDefaultAlias();
    Run r = Contacts({"list", "citta"});
    RUN_OK(r);
    QCOMPARE(r.out, QString("ID  Nome  Cognome      e-mail            Telefono  Telefonino  Fax\n"
                            "1   José  Città        jose@example.org\n"
                            "3   Bo    line\\nbreak                                          CITTADELLA 1\n"));
    r = Contacts({"list", "--format", "tsv", "0101"});
    RUN_OK(r);
    QCOMPARE(r.out, QString("ID\tNOME\tCOGNOME\tEMAIL\tTELEFONO\tTELEFONINO\tFAX\n"
                            "2\tAda\tRossi\tada@example.org\t011 555 0101\t\t\n"));
    // Finding nothing is not a failure: the exit code stays 0 and the header is still printed.
    r = Contacts({"list", "nobody"});
    RUN_OK(r);
    QCOMPARE(r.out.count('\n'), 1);  // the header only
}

void TestProgram::duplicatesGroupsProbableMatches() {
    TempDb db;
    // Each pair agrees in one respect only, so its heading can name just one reason. The third
    // pair also has its number in different columns, TELEFONO and TELEFONINO, and "+39" has to
    // equal "0039". Carla's number differs from Anna's in the last two digits and must stay out.
    db.CreateContacts({{"Mario", "Rossi", "mario@example.org"},
                       {"ROSSI", "Mário", "", "", ""},              // name in the other order
                       {"Luca", "Bianchi", "Luca.B@Example.org"},
                       {"L.", "Bianchi", "luca.b@example.org"},     // same e-mail
                       {"Anna", "Verdi", "", "+39 011 555-0101"},
                       {"A.", "Verdi", "", "", "0039 (011) 555.0101"},  // same number
                       {"Carla", "Neri", "carla@example.org", "011 555 0199"}});
    db.WriteDefaultAlias();
    const Run r = Contacts({"duplicates"});
    RUN_OK(r);
    const QStringList heads = r.out.split('\n').filter(QRegularExpression("^ID "));
    QCOMPARE(heads, (QStringList{"ID 1, 2: same name", "ID 3, 4: same e-mail", "ID 5, 6: same phone number"}));
    QVERIFY(!r.out.contains("Carla"));
    // Only Carla is left, which also tries the singular "1 contact".
    db.Exec("DELETE FROM TBLNORVELA WHERE ID <> 7");
    QCOMPARE(Contacts({"duplicates"}).out, QString("no probable duplicates among 1 contact\n"));
}

void TestProgram::splitWritesOneStableFilePerContact() {
    TempDb db;
    db.CreateContacts(kTricky);
    db.WriteDefaultAlias();
    const QString dir = QString::fromStdString(db.Dir()) + "/cards";
    Run r = Contacts({"export", "--format", "vcard", "--split", dir});
    RUN_OK(r);
    QCOMPARE(r.out, QString("5 contacts exported to %1\n").arg(dir));
    // Sorted by name, so that this list can be compared with the one taken after the second
    // export.
    const QStringList first = QDir(dir).entryList(QDir::Files, QDir::Name);
    QCOMPARE(first.size(), 5);
    for (const QString& name : first) {
        QVERIFY2(QRegularExpression("^[0-9a-f-]{36}\\.vcf$").match(name).hasMatch(), qPrintable(name));
        QFile f(dir + "/" + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Cutting off the four characters of ".vcf" leaves the UUID, which has to be the card's
        // own UID too.
        QVERIFY(f.readAll().contains("UID:urn:uuid:" + name.chopped(4).toUtf8()));
    }
    // A second export into the same folder must give the same five names: the identifiers are not
    // drawn anew, and files are replaced, not added.
    RUN_OK(Contacts({"export", "--format", "vcard", "--split", dir}));
    QCOMPARE(QDir(dir).entryList(QDir::Files, QDir::Name), first);
    // The folder imports back as one file each.
    db.Exec("DELETE FROM TBLNORVELA");
    QStringList args{"import"};
    // The files go in by order of UUID and not of the old IDs, so the rows may come back in
    // another order and only their number is checked.
    for (const QString& name : first) args << dir + "/" + name;
    r = Contacts(args);
    RUN_OK(r);
    QVERIFY2(r.out.startsWith("5 contacts imported"), qPrintable(r.out));
}

// Needs no display: the test has no windows, only processes and files.
QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
