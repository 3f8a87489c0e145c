// norvela-contacts end to end on SQLite: the built program run as a
// process (with no controlling terminal) on a contact table in a temporary
// folder. Round trips through each format, an import that is all or
// nothing, the refusals and their messages, the login on the command line,
// list, duplicates, the folder of cards, what -o may write onto, values
// that would steer a terminal, a damaged file and a full disk.
#include "fixtures/corruptfile.h"
#include "fixtures/programrun.h"
#include "fixtures/smalltmpfs.h"
#include "fixtures/tempdb.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using nv::test::SmallTmpfs;
using nv::test::TempDb;

namespace {

using Run = nv::test::ProgramRun;

// Runs the program in a session of its own (no terminal to ask a password
// on), with input on its standard input.
Run Contacts(const QStringList& args, const QByteArray& input = {}) {
    return nv::test::RunProgram(NORVELA_CONTACTS, args, input);
}

QString Describe(const Run& r) { return r.Describe(); }

#define RUN_OK(r) QVERIFY2((r).exit == 0, qPrintable(Describe(r)))

// A failed open marks the running test as failed but returns only from this helper; the caller
// goes on. The file is closed when f goes out of scope, so the bytes are written out before the
// next command is started.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray Digest(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The kind of file at path, as lstat tells it; 0 when there is none.
mode_t KindAt(const QString& path) {
    struct stat st {};
    return ::lstat(path.toLocal8Bit().constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// What a terminal would take as a command: C0 controls but tab and line
// feed, DEL, C1 controls, and the bidirectional overrides and isolates.
bool SteersTerminal(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n') || (u >= 0x7F && u <= 0x9F) ||
            (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            return true;
    }
    return false;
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

class TestProgram : public QObject {
    Q_OBJECT

private:
    QStringList Rows(TempDb& db) {
        QStringList rows;
        for (const std::string& r : db.Query(
                 "SELECT ifnull(NOME,'') || '|' || ifnull(COGNOME,'') || '|' || ifnull(EMAIL,'') "
                 "|| '|' || "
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
    void cardsOfOtherProgramsImportWhole();
    void databaseRefusalImportsNothing();
    void hugeLineIsRefused();
    void usageErrors_data();
    void usageErrors();
    void refusalsNameTheAliasFile_data();
    void refusalsNameTheAliasFile();
    void exportOntoWhatIsThere_data();
    void exportOntoWhatIsThere();
    void controlCharactersAreShownEscaped();
    void importRefusesADamagedFile();
    void splitOnAFullDiskLeavesNothing();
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
    const QString file =
        QString::fromStdString(db.Dir()) + (exportArgs[1] == "csv" ? "/out.csv" : "/out.vcf");
    Run r = Contacts(QStringList{"export"} + exportArgs + QStringList{"-o", file});
    RUN_OK(r);
    QCOMPARE(r.out, QString("5 contacts exported to %1\n").arg(file));
    QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    db.Exec("DELETE FROM TBLNORVELA");
    r = Contacts({"import", file});
    RUN_OK(r);
    QVERIFY2(r.out.startsWith("5 contacts imported"), qPrintable(r.out));
    QCOMPARE(r.err, QString());  // no progress line when not on a terminal
    // vCard cannot keep blanks at a value's ends; CSV keeps them in quotes.
    QStringList expected = before;
    if (exportArgs[1] != "csv") expected.replaceInStrings("| blanks |", "|blanks|");
    QCOMPARE(Rows(db), expected);
    // Standard output carries the same text as the file.
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    db.Exec("DELETE FROM TBLNORVELA");
    r = Contacts({"import", "--format", exportArgs[1], "-"}, written);
    RUN_OK(r);
    QCOMPARE(Rows(db), expected);
}

void TestProgram::importIsAllOrNothing_data() {
    QTest::addColumn<QByteArray>("second");  // the second file, after a good one
    QTest::addColumn<QString>("message");
    QTest::newRow("a truncated card") << QByteArray(
                                             "BEGIN:VCARD\nVERSION:3.0\nN:Blu;Carla;;;\nEND:"
                                             "VCARD\nBEGIN:VCARD\nVERSION:3.0\nN:Gial")
                                      << "b.vcf:5: the card begun here has no END:VCARD (the file "
                                         "ends at line 7); nothing imported";
    QTest::newRow("a value wider than its column")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:" + QByteArray(31, 'z') +
                      ";Carla;;;\nEND:VCARD\n")
        << "b.vcf:3: card 1: N: COGNOME is 31 characters long; the column's width is 30";
    QTest::newRow("a width counted in characters, not bytes")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:Blu;" + QString("è").repeated(31).toUtf8() +
                      ";;;\nEND:VCARD\n")
        << "b.vcf:3: card 1: N: NOME is 31 characters long; the column's width is 30";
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

void TestProgram::cardsOfOtherProgramsImportWhole() {
    // Cards that other programs write import without --skip-invalid: a
    // tel: URI whose extension does not fit TELEFONO's 20 characters, a
    // bare FN line, an ORG that is not UTF-8 beside a personal name, and
    // CR CR LF line ends.
    TempDb db;
    db.CreateContacts();
    db.WriteDefaultAlias();
    const QByteArray cards =
        "BEGIN:VCARD\r\r\nVERSION:4.0\r\r\nN:Roy;Lise;;;\r\r\nFN\r\r\n"
        "TEL;VALUE=uri:tel:+1-418-656-9254;ext=102\r\r\nORG:Soci\xe9t\xe9\r\r\nEND:VCARD\r\r\n";
    Run r = Contacts({"import", "--format", "vcard", "-"}, cards);
    RUN_OK(r);
    QCOMPARE(r.out,
             QString("1 contact imported; 1 line without \":\" skipped; not stored: 1 ORG\n"));
    QCOMPARE(Rows(db), QStringList{"Lise|Roy||+1-418-656-9254||"});
}

void TestProgram::skipInvalidAndDryRun() {
    TempDb db;
    db.CreateContacts();
    db.WriteDefaultAlias();
    const QByteArray cards =
        "BEGIN:VCARD\nVERSION:3.0\nN:Rossi;Ada;;;\nADR:;;Via Po 1;Torino;;;\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nN:" +
        QByteArray(40, 'w') +
        ";Bo;;;\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nFN:Carla Blu\nORG:Blu Srl\nEMAIL:c@example.org\n"
        "EMAIL:c2@example.org\nEND:VCARD\n";
    Run r = Contacts({"import", "--dry-run", "--skip-invalid", "--format", "vcard", "-"}, cards);
    RUN_OK(r);
    QCOMPARE(
        r.out,
        QString("2 contacts would be imported; 1 invalid skipped; 1 empty card or record skipped; "
                "not stored: 1 ADR, 1 EMAIL, 1 ORG, 1 PHOTO\n"));
    QVERIFY2(r.err.contains("(standard input):8: card 2: N: COGNOME is 40 characters long; the "
                            "column's width is 30"),
             qPrintable(r.err));
    QCOMPARE(Rows(db), QStringList());
    r = Contacts({"import", "--format", "vcard", "-"}, cards);
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains(
                 "1 contact cannot be taken (--skip-invalid imports the others); nothing imported"),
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
    db.Exec("CREATE UNIQUE INDEX ONE_EMAIL ON TBLNORVELA(EMAIL)");
    db.WriteDefaultAlias();
    const QByteArray csv =
        "NOME,EMAIL\nAda,ada@example.org\nBo,bo@example.org\nCarla,old@example.org\n";
    for (const QStringList& extra : {QStringList{}, QStringList{"--skip-invalid"}}) {
        const Run r =
            Contacts(QStringList{"import", "--format", "csv"} + extra + QStringList{"-"}, csv);
        QCOMPARE(r.exit, 1);
        QVERIFY2(r.err.startsWith("norvela-contacts: (standard input):4: record 3: the database "
                                  "refused the contact: "),
                 qPrintable(r.err));
        QVERIFY2(r.err.endsWith("; nothing imported\n") && r.err.count('\n') == 1,
                 qPrintable(r.err));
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
    WriteFile(dir + "/huge.vcf",
              "BEGIN:VCARD\nVERSION:3.0\nN:Rossi;Ada;;;\nNOTE:" + huge + "\nEND:VCARD\n");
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
    QTest::newRow("a password on the command line")
        << QStringList{"--password", "x", "list"} << "unknown option --password";
    QTest::newRow("import without a file") << QStringList{"import"} << "import needs a file";
    QTest::newRow("a format that cannot be told")
        << QStringList{"import", "contacts.txt"} << "cannot tell the format of contacts.txt";
    QTest::newRow("export without a format")
        << QStringList{"export"} << "export needs --format vcard or --format csv";
    QTest::newRow("CSV into a folder") << QStringList{"export", "--format", "csv", "--split", "d"}
                                       << "--split writes vCard files only";
    QTest::newRow("a vCard version for CSV")
        << QStringList{"export", "--format", "csv", "--vcard-version", "4.0"}
        << "--vcard-version is for --format vcard";
    QTest::newRow("a vCard version we do not write")
        << QStringList{"export", "--format", "vcard", "--vcard-version", "2.1"}
        << "--vcard-version is 3.0 or 4.0";
    QTest::newRow("a descriptor that is not a number")
        << QStringList{"--password-fd", "x", "list"} << "--password-fd needs a descriptor number";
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
    db.WriteDefaultAlias("USER NAME=SYSDBA\n");
    // No terminal and no descriptor: refused, saying how to give it.
    Run r = Contacts({"list"});
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains(
                 "no terminal to ask the password for SYSDBA on nvo (give it on a descriptor with "
                 "--password-fd N)"),
             qPrintable(r.err));
    QVERIFY2(r.err.contains("Cannot connect to database 'nvo'"), qPrintable(r.err));
    // From a descriptor (here standard input); the password shows nowhere.
    r = Contacts({"--password-fd", "0", "list", "--format", "tsv"}, "s3cret-test\n");
    RUN_OK(r);
    QCOMPARE(
        r.out,
        QString("ID\tNOME\tCOGNOME\tEMAIL\tTELEFONO\tTELEFONINO\tFAX\n1\tAda\tRossi\t\t\t\t\n"));
    QVERIFY(!r.err.contains("s3cret"));
    r = Contacts({"--password-fd", "9", "list"});
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains("cannot read the password from descriptor 9: Bad file descriptor"),
             qPrintable(r.err));
}

void TestProgram::readOnlyTableRefusesImport() {
    TempDb db;
    db.CreateContacts({{"Ada", "Rossi"}});
    db.WriteDefaultAlias("OPEN MODE=READ ONLY\n");
    const Run r = Contacts({"import", "--format", "csv", "-"}, "NOME\nBo\n");
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains("TBLNORVELA on nvo can only be read; nothing imported"),
             qPrintable(r.err));
    RUN_OK(Contacts({"list"}));
}

void TestProgram::listSearchesIgnoringCaseAndAccents() {
    TempDb db;
    db.CreateContacts({{"José", "Città", "jose@example.org"},
                       {"Ada", "Rossi", "ada@example.org", "011 555 0101"},
                       {"Bo", "line\nbreak", "", "", "", "CITTADELLA 1"}});
    db.WriteDefaultAlias();
    Run r = Contacts({"list", "citta"});
    RUN_OK(r);
    QCOMPARE(
        r.out,
        QString("ID  Nome  Cognome      e-mail            Telefono  Telefonino  Fax\n"
                "1   José  Città        jose@example.org\n"
                "3   Bo    line\\nbreak                                          CITTADELLA 1\n"));
    r = Contacts({"list", "--format", "tsv", "0101"});
    RUN_OK(r);
    QCOMPARE(r.out, QString("ID\tNOME\tCOGNOME\tEMAIL\tTELEFONO\tTELEFONINO\tFAX\n"
                            "2\tAda\tRossi\tada@example.org\t011 555 0101\t\t\n"));
    r = Contacts({"list", "nobody"});
    RUN_OK(r);
    QCOMPARE(r.out.count('\n'), 1);  // the header only
}

void TestProgram::duplicatesGroupsProbableMatches() {
    TempDb db;
    db.CreateContacts({{"Mario", "Rossi", "mario@example.org"},
                       {"ROSSI", "Mário", "", "", ""},  // name in the other order
                       {"Luca", "Bianchi", "Luca.B@Example.org"},
                       {"L.", "Bianchi", "luca.b@example.org"},  // same e-mail
                       {"Anna", "Verdi", "", "+39 011 555-0101"},
                       {"A.", "Verdi", "", "", "0039 (011) 555.0101"},  // same number
                       {"Carla", "Neri", "carla@example.org", "011 555 0199"}});
    db.WriteDefaultAlias();
    const Run r = Contacts({"duplicates"});
    RUN_OK(r);
    const QStringList heads = r.out.split('\n').filter(QRegularExpression("^ID "));
    QCOMPARE(heads, (QStringList{"ID 1, 2: same name", "ID 3, 4: same e-mail",
                                 "ID 5, 6: same phone number"}));
    QVERIFY(!r.out.contains("Carla"));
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
    const QStringList first = QDir(dir).entryList(QDir::Files, QDir::Name);
    QCOMPARE(first.size(), 5);
    for (const QString& name : first) {
        QVERIFY2(QRegularExpression("^[0-9a-f-]{36}\\.vcf$").match(name).hasMatch(),
                 qPrintable(name));
        QFile f(dir + "/" + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("UID:urn:uuid:" + name.chopped(4).toUtf8()));
    }
    RUN_OK(Contacts({"export", "--format", "vcard", "--split", dir}));
    QCOMPARE(QDir(dir).entryList(QDir::Files, QDir::Name), first);
    // The folder imports back as one file each.
    db.Exec("DELETE FROM TBLNORVELA");
    QStringList args{"import"};
    for (const QString& name : first) args << dir + "/" + name;
    r = Contacts(args);
    RUN_OK(r);
    QVERIFY2(r.out.startsWith("5 contacts imported"), qPrintable(r.out));
}

void TestProgram::refusalsNameTheAliasFile_data() {
    QTest::addColumn<QString>("config");  // the alias file, in the test's folder
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("message");  // %1: the alias file
    QTest::newRow("no alias file") << "missing.ini"
                                   << "nvo"
                                   << "no alias file %1 (norvela-engine init writes one)";
    QTest::newRow("an unknown alias") << "engine.ini"
                                      << "zz"
                                      << "no alias zz in %1 (its aliases: nvo, other)";
    QTest::newRow("an alias without the contact table")
        << "engine.ini"
        << "other"
        << "the alias other in %1 has no table TBLNORVELA (its aliases: nvo, other)";
}

void TestProgram::refusalsNameTheAliasFile() {
    QFETCH(QString, config);
    QFETCH(QString, alias);
    QFETCH(QString, message);
    TempDb db;
    db.CreateContacts({{"Ada", "Rossi"}});
    const QString dir = QString::fromStdString(db.Dir());
    db.WriteConfig("[nvo]\nDRIVER=SQLITE\nPATH=" + db.DbPath() +
                   "\n[other]\nDRIVER=SQLITE\nPATH=" + db.Dir() + "/other.db\n");
    WriteFile(dir + "/other.db", "");  // an empty database
    const QString path = dir + "/" + config;
    for (const QStringList& command :
         {QStringList{"list"}, QStringList{"import", "--format", "csv", "-"}}) {
        const Run r =
            Contacts(QStringList{"--config", path, "--alias", alias} + command, "NOME\nBo\n");
        QCOMPARE(r.exit, 1);
        QCOMPARE(r.err, "norvela-contacts: " + message.arg(path) + "\n");
    }
    QCOMPARE(Rows(db), QStringList{"Ada|Rossi||||"});
}

void TestProgram::exportOntoWhatIsThere_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("exit");
    for (const char* kind : {"device", "fifo", "link", "socket"})
        QTest::newRow(kind) << kind << (kind == QString("socket") ? 1 : 0);
    QTest::newRow("a full device") << "full" << 1;
}

void TestProgram::exportOntoWhatIsThere() {
    // A device or a FIFO is written into as it is (a full one refuses); a
    // link to a file stays a link and its file takes the export; a socket
    // is refused. None is ever replaced by a regular file.
    QFETCH(QString, kind);
    QFETCH(int, exit);
    TempDb db;
    db.CreateContacts(kTricky);
    db.WriteDefaultAlias();
    const QString dir = QString::fromStdString(db.Dir());
    QString target = dir + "/target";
    int fifo = -1, listener = -1;
    if (kind == "device" || kind == "full") {
        // A copy of /dev/null or /dev/full where root may make one that
        // opens (not on a nodev mount), else the device itself (which no
        // other user can replace).
        const bool full = kind == "full";
        const QByteArray copy = target.toLocal8Bit();
        const int fd = ::geteuid() == 0 && ::mknod(copy.constData(), S_IFCHR | 0600,
                                                   makedev(1, full ? 7 : 3)) == 0
                           ? ::open(copy.constData(), O_WRONLY | O_CLOEXEC)
                           : -1;
        if (fd >= 0) {
            ::close(fd);
        } else {
            ::unlink(copy.constData());
            target = full ? "/dev/full" : "/dev/null";
        }
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(target.toLocal8Bit().constData(), 0600), 0);
        fifo = ::open(target.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(fifo >= 0);
    } else if (kind == "link") {
        WriteFile(dir + "/real.vcf", "old");
        QVERIFY(QFile::link(dir + "/real.vcf", target));
    } else {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = target.toLocal8Bit();
        QVERIFY(static_cast<std::size_t>(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    const mode_t before = KindAt(target);
    const Run r = Contacts({"export", "--format", "vcard", "-o", target});
    QVERIFY2(r.exit == exit, qPrintable(Describe(r)));
    QCOMPARE(KindAt(target), before);
    if (kind == "fifo") {
        QByteArray got(65536, '\0');
        const ssize_t n = ::read(fifo, got.data(), static_cast<std::size_t>(got.size()));
        ::close(fifo);
        QVERIFY2(n > 0 && got.startsWith("BEGIN:VCARD"), qPrintable(QString::number(n)));
    } else if (kind == "link") {
        QFile real(dir + "/real.vcf");
        QVERIFY(real.open(QIODevice::ReadOnly));
        QVERIFY(real.readAll().startsWith("BEGIN:VCARD"));
    } else if (kind == "full") {
        // Nothing reached it, so the refusal says no more.
        QCOMPARE(
            r.err,
            QString("norvela-contacts: cannot write %1: No space left on device\n").arg(target));
    } else if (kind == "socket") {
        ::close(listener);
        QCOMPARE(r.err, QString("norvela-contacts: cannot write %1: it is a socket; give a file, a "
                                "new name or a device\n")
                            .arg(target));
    }
    QCOMPARE(QDir(dir).entryList({"*.tmp-*"}, QDir::Files | QDir::System), QStringList());
}

void TestProgram::controlCharactersAreShownEscaped() {
    // Stored values, a header name and a file name that would clear the
    // screen, ring, set the window title or turn the text around: shown
    // escaped in listings, groups, the summary and messages.
    TempDb db;
    db.CreateContacts({{"\x1b[2J", "Bell\x07", "x@example.org", "\u202e123", "", ""},
                       {"\x1b[2J", "Bell\x07", "", "", "\u009b31m", ""}});
    db.WriteDefaultAlias();
    const QString dir = QString::fromStdString(db.Dir());
    QDir::setCurrent(dir);
    const QList<Run> runs = {
        Contacts({"list"}), Contacts({"list", "--format", "tsv"}), Contacts({"duplicates"}),
        Contacts({"import", "--format", "csv", "-"}, "NOME,X-\x1b]0;title\x07\nAda,y\n"),
        Contacts({"import", "\x1b[31mred.vcf"})};
    for (const Run& r : runs) {
        QVERIFY2(!SteersTerminal(r.out) && !SteersTerminal(r.err), qPrintable(Describe(r)));
        QVERIFY2(!(r.out + r.err).isEmpty(), qPrintable(Describe(r)));
    }
    QVERIFY2(runs[0].out.contains("\n1   \\x1b[2J  Bell\\x07  x@example.org  \\u202e123\n"),
             qPrintable(runs[0].out));
    QVERIFY2(runs[1].out.contains("1\t\\x1b[2J\tBell\\x07\tx@example.org\t\\u202e123\t\t\n"),
             qPrintable(runs[1].out));
    QVERIFY2(runs[2].out.contains("\t\\u009b31m\t"), qPrintable(runs[2].out));
    QVERIFY2(runs[3].out.contains("not stored: 1 X-\\x1b]0;title\\x07"), qPrintable(runs[3].out));
    QVERIFY2(runs[4].err.startsWith("norvela-contacts: cannot read \\x1b[31mred.vcf: "),
             qPrintable(runs[4].err));
}

void TestProgram::importRefusesADamagedFile() {
    // A leaf page in the middle of the table overwritten: appends never
    // read it, so the import looks first, and writes nothing.
    TempDb db;
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 400; ++i)
        rows.push_back({"Nome" + std::to_string(i), "Cognome" + std::to_string(i),
                        std::string(40, 'e') + "@example.org"});
    db.CreateContacts(rows);
    db.WriteDefaultAlias();
    QVERIFY(nv::test::DamageLeafPage(db.DbPath(), "TBLNORVELA") > 0);
    const QByteArray before = Digest(db.DbPath());
    Run r = Contacts({"import", "--format", "csv", "-"}, "NOME,COGNOME\nAda,Rossi\n");
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.startsWith("norvela-contacts: TBLNORVELA on nvo is damaged (") &&
                 r.err.count('\n') == 1,
             qPrintable(r.err));
    QVERIFY2(r.err.endsWith("norvela-engine check nvo tells what is wrong; nothing imported\n"),
             qPrintable(r.err));
    QCOMPARE(Digest(db.DbPath()), before);
    // A dry run writes nothing anyway, and reads the cards as before.
    r = Contacts({"import", "--dry-run", "--format", "csv", "-"}, "NOME,COGNOME\nAda,Rossi\n");
    RUN_OK(r);
}

void TestProgram::splitOnAFullDiskLeavesNothing() {
    SmallTmpfs disk("size=64k,mode=0700");
    if (!disk.Mounted())
        QSKIP(qPrintable("no small disk to fill: " + QString::fromStdString(disk.Error())));
    TempDb db;
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back({"Nome" + std::to_string(i), "Cognome" + std::to_string(i)});
    db.CreateContacts(rows);
    db.WriteDefaultAlias();
    const QString cards = QString::fromStdString(disk.Path()) + "/cards";
    const Run r = Contacts({"export", "--format", "vcard", "--split", cards});
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.startsWith("norvela-contacts: cannot write " + cards + "/"), qPrintable(r.err));
    QVERIFY2(
        r.err.endsWith(": No space left on device; nothing exported\n") && r.err.count('\n') == 1,
        qPrintable(r.err));
    QCOMPARE(QDir(cards).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

// Needs no display: the test has no windows, only processes and files.
QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
