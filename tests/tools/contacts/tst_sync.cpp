// norvela-contacts sync with a vdir folder, end to end on SQLite: the
// built program run on an upgraded contact file and a folder of cards.
// The first sync both ways and a second that changes nothing, changes and
// deletions each way with deleted and restore, a card too wide for the
// table, a key that SQLite reuses, the lines of a card that we do not
// store, the conflicts with and without a preferred side, the UID in
// exports and imports and an export into a folder that others write, one
// sync at a time, the targets refused, a file of the old schema, and runs
// killed at random points.
#include "fixtures/syncrounds.h"
#include "fixtures/tempdb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using nv::test::TempDb;

namespace {

struct Run {
    int exit = -1;
    QString out, err;
};

Run Program(const char* program, const QStringList& args) {
    QProcess p;
    p.start("setsid", QStringList{"-w", program} + args);
    if (!p.waitForStarted()) qFatal("setsid did not start");
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
               QString::fromUtf8(p.readAllStandardOutput()),
               QString::fromUtf8(p.readAllStandardError())};
}

QString Describe(const Run& r) {
    return QString("exit %1\nout: %2\nerr: %3").arg(r.exit).arg(r.out, r.err);
}

const char kNothing[] =
    "sent 0 new, 0 changed, 0 deleted; received 0 new, 0 changed, 0 deleted; 0 conflicts";

// A card from elsewhere, with what a phone keeps beside our six values.
const char kFullCard[] =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "PRODID:-//Invented Phone//Contacts 1.0//EN\r\n"
    "UID:phone-0042\r\n"
    "FN:Mario Rossi\r\n"
    "N:Rossi;Mario;;Dott.;\r\n"
    "item1.EMAIL;TYPE=INTERNET,pref:mario@example.org\r\n"
    "item1.X-ABLabel:casa\r\n"
    "EMAIL;TYPE=INTERNET,WORK:mario.rossi@work.example.org\r\n"
    "TEL;TYPE=CELL:+39 333 555 0101\r\n"
    "TEL;TYPE=HOME,VOICE:011 555 0102\r\n"
    "TEL;TYPE=WORK,VOICE:011 555 0103\r\n"
    "ADR;TYPE=HOME:;;Via Roma 1;Torino;TO;10121;Italia\r\n"
    "BDAY:1970-05-17\r\n"
    "NOTE:Preferisce essere chiamato la sera\\, dopo le otto. Una nota lunga che si p\r\n"
    " iega su due righe.\r\n"
    "ORG:Officine Invented;Reparto\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////\r\n"
    " //////////////////////////////////////////////////////////8=\r\n"
    "X-INVENTED-FLAG;X-PARAM=\"a:b;c\":yes\r\n"
    "CATEGORIES:amici,lavoro\r\n"
    "END:VCARD\r\n";

// The same in vCard 4.0, its numbers as tel: URIs.
const char kFullCard4[] =
    "BEGIN:VCARD\r\n"
    "VERSION:4.0\r\n"
    "UID:urn:uuid:4fd0c3a6-2b1e-4c55-9d1a-7e0c5b9a0042\r\n"
    "FN:Mario Rossi\r\n"
    "N:Rossi;Mario;;Dott.;\r\n"
    "EMAIL;TYPE=home;PREF=1:mario@example.org\r\n"
    "EMAIL;TYPE=work:mario.rossi@work.example.org\r\n"
    "TEL;VALUE=uri;TYPE=\"cell,voice\":tel:+39-333-555-0101\r\n"
    "TEL;VALUE=uri;TYPE=home:tel:+39-011-555-0102\r\n"
    "ADR;TYPE=home:;;Via Roma 1;Torino;TO;10121;Italia\r\n"
    "BDAY:--0517\r\n"
    "NOTE;LANGUAGE=it:Preferisce essere chiamato la sera.\r\n"
    "X-INVENTED-FLAG:yes\r\n"
    "END:VCARD\r\n";

std::string Lines(const QByteArray& text, const QList<QByteArray>& leaveOut) {
    std::string kept;
    for (const QByteArray& line : text.split('\n')) {
        bool skip = false;
        for (const QByteArray& start : leaveOut) skip = skip || line.startsWith(start);
        if (!skip) kept += line.toStdString() + "\n";
    }
    return kept;
}

}  // namespace

class TestSync : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDb> db_;
    std::unique_ptr<QTemporaryDir> folder_;

    QString Dir() const { return folder_->path(); }
    QString Target() const { return "vdir:" + Dir(); }
    Run Contacts(const QStringList& args) {
        return Program(NORVELA_CONTACTS,
                       QStringList{"--config", QString::fromStdString(db_->ConfigPath())} + args);
    }
    Run Sync(const QStringList& options = {}) {
        return Contacts(QStringList{"sync"} + options + QStringList{Target()});
    }
    QStringList Rows() {
        QStringList rows;
        for (const std::string& r :
             db_->Query("SELECT ifnull(NOME,'') || '|' || ifnull(COGNOME,'') || '|' || "
                        "ifnull(EMAIL,'') || '|' || "
                        "ifnull(TELEFONO,'') || '|' || ifnull(TELEFONINO,'') FROM TBLNORVELA ORDER "
                        "BY COGNOME"))
            rows << QString::fromStdString(r);
        return rows;
    }
    QStringList Files() { return QDir(Dir()).entryList({"*.vcf"}, QDir::Files, QDir::Name); }
    QByteArray Card(const QString& name) {
        QFile f(Dir() + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void PutCard(const QString& name, const QByteArray& text) {
        QFile f(Dir() + "/" + name + ".new");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        QVERIFY(::rename(qPrintable(Dir() + "/" + name + ".new"), qPrintable(Dir() + "/" + name)) ==
                0);
    }
    // The card file of the contact with that surname.
    QString FileOf(const QString& surname) {
        for (const QString& name : Files())
            if (Card(name).contains("N:" + surname.toUtf8() + ";")) return name;
        return {};
    }
    void Upgrade() {
        const Run r =
            Program(NORVELA_ENGINE,
                    {"--config", QString::fromStdString(db_->ConfigPath()), "upgrade", "nvo"});
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
    }
    // Two contacts here, one card there, synced once.
    void Synced() {
        db_->CreateContacts(
            {{"Ada", "Neri", "ada@example.org", "011 1"}, {"Ugo", "Bassi", "ugo@example.org"}});
        Upgrade();
        PutCard("phone-7.vcf",
                "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-7\r\nFN:Lia Verdi\r\nN:Verdi;Lia;;;\r\n"
                "TEL;TYPE=CELL:333 7\r\nEND:VCARD\r\n");
        const Run r = Sync();
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        QCOMPARE(r.out.trimmed(), QString("sent 2 new, 0 changed, 0 deleted; received 1 new, 0 "
                                          "changed, 0 deleted; 0 conflicts"));
    }

private slots:
    void init() {
        db_ = std::make_unique<TempDb>();
        db_->WriteDefaultAlias();
        folder_ = std::make_unique<QTemporaryDir>();
    }

    void firstSyncBothWaysThenNothing() {
        db_->CreateContacts(
            {{"Ada", "Neri", "ada@example.org", "011 1"}, {"Ugo", "Bassi", "ugo@example.org"}});
        Upgrade();
        PutCard("phone-7.vcf",
                "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-7\r\nFN:Lia Verdi\r\nN:Verdi;Lia;;;\r\n"
                "TEL;TYPE=CELL:333 7\r\nEND:VCARD\r\n");
        // Status writes nothing.
        Run r = Contacts({"sync-status", Target()});
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        QVERIFY(r.out.contains("send new: Neri Ada") && r.out.contains("receive new: Verdi Lia"));
        QVERIFY(r.out.contains("would have sent 2 new"));
        QCOMPARE(Files(), QStringList{"phone-7.vcf"});
        QCOMPARE(db_->Query("SELECT COUNT(*) FROM NORVELA_SYNC_STATE"),
                 std::vector<std::string>{"0"});

        r = Sync();
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        QCOMPARE(r.out.trimmed(), QString("sent 2 new, 0 changed, 0 deleted; received 1 new, 0 "
                                          "changed, 0 deleted; 0 conflicts"));
        QCOMPARE(Rows(), (QStringList{"Ugo|Bassi|ugo@example.org||",
                                      "Ada|Neri|ada@example.org|011 1|", "Lia|Verdi|||333 7"}));
        QCOMPARE(Files().size(), 3);
        // The cards sent are named after the contacts' UIDs, which they carry.
        for (const std::string& uid : db_->Query("SELECT UID FROM NORVELA_ROWUID"))
            if (!Card(QString::fromStdString(uid) + ".vcf").isEmpty())
                QVERIFY(
                    Card(QString::fromStdString(uid) + ".vcf").contains(("UID:" + uid).c_str()));

        // Nothing changed: nothing written on either side, not even the
        // lease.
        std::map<QString, timespec> before;
        for (const QString& name : Files()) {
            struct stat st {};
            ::stat(qPrintable(Dir() + "/" + name), &st);
            before[name] = st.st_mtim;
        }
        auto database = [&] {
            struct stat st {};
            ::stat(db_->DbPath().c_str(), &st);
            return std::pair{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        };
        const auto stored = database();
        r = Sync();
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        QCOMPARE(r.out.trimmed(), QString(kNothing));
        for (const QString& name : Files()) {
            struct stat st {};
            ::stat(qPrintable(Dir() + "/" + name), &st);
            QCOMPARE(st.st_mtim.tv_nsec, before[name].tv_nsec);
        }
        QVERIFY(database() == stored);

        // A card received keeps its own UID here, so a second folder with the
        // same cards (another client's copy of the same address book) brings
        // no contact twice and sends none again.
        QCOMPARE(db_->Query("SELECT COUNT(*) FROM NORVELA_ROWUID WHERE UID = 'phone-7'"),
                 std::vector<std::string>{"1"});
        QTemporaryDir copy;
        for (const QString& name : Files())
            QVERIFY(QFile::copy(Dir() + "/" + name, copy.path() + "/" + name));
        r = Contacts({"sync", "vdir:" + copy.path()});
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        QCOMPARE(r.out.trimmed(), QString(kNothing));
        QCOMPARE(Rows().size(), 3);
    }

    void changesEachWayAndRestore() {
        Synced();
        db_->Exec("UPDATE TBLNORVELA SET TELEFONO = '011 999' WHERE COGNOME = 'Neri'");
        db_->Exec("DELETE FROM TBLNORVELA WHERE COGNOME = 'Bassi'");
        PutCard("phone-7.vcf",
                "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-7\r\nFN:Lia Verdi\r\nN:Verdi;Lia;;;\r\n"
                "TEL;TYPE=CELL:333 8\r\nEND:VCARD\r\n");
        const QString bassi = FileOf("Bassi");
        Run r = Sync();
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        QCOMPARE(r.out.trimmed(), QString("sent 0 new, 1 changed, 1 deleted; received 0 new, 1 "
                                          "changed, 0 deleted; 0 conflicts"));
        QVERIFY(Card(FileOf("Neri")).contains("TEL;TYPE=VOICE:011 999"));
        QVERIFY(!Files().contains(bassi));
        QCOMPARE(Rows(), (QStringList{"Ada|Neri|ada@example.org|011 999|", "Lia|Verdi|||333 8"}));

        QVERIFY(QFile::remove(Dir() + "/" + FileOf("Neri")));
        r = Sync();
        QCOMPARE(r.out.trimmed(), QString("sent 0 new, 0 changed, 0 deleted; received 0 new, 0 "
                                          "changed, 1 deleted; 0 conflicts"));
        QCOMPARE(Rows(), QStringList{"Lia|Verdi|||333 8"});

        // Both deleted contacts are listed, the last deleted first; one
        // comes back as a new contact and goes out again with the next sync.
        db_->Exec(
            "UPDATE NORVELA_DELETED SET DELETED_AT = DELETED_AT - 60 WHERE COGNOME = 'Bassi'");
        r = Contacts({"deleted"});
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        const QStringList listed = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(listed.size(), 2);
        QVERIFY(listed[0].contains("Neri") && listed[1].contains("Bassi"));
        QVERIFY(QRegularExpression("^[0-9a-f]{8}  \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\t")
                    .match(listed[1])
                    .hasMatch());
        r = Contacts({"restore", listed[1].left(8)});
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        QCOMPARE(r.out.trimmed(), QString("restored 1 contact"));
        QCOMPARE(Rows(), (QStringList{"Ugo|Bassi|ugo@example.org||", "Lia|Verdi|||333 8"}));
        r = Contacts({"restore", "ffffffffff"});
        QCOMPARE(r.exit, 1);
        QVERIFY(r.err.contains("no deleted contact ffffffffff; nothing restored"));
        r = Sync();
        QCOMPARE(r.out.trimmed(), QString("sent 1 new, 0 changed, 0 deleted; received 0 new, 0 "
                                          "changed, 0 deleted; 0 conflicts"));
        QVERIFY(!FileOf("Bassi").isEmpty());

        // Kept for the days given, then removed by a sync.
        db_->Exec("UPDATE NORVELA_DELETED SET DELETED_AT = DELETED_AT - 86400 * 3");
        r = Sync({"--keep-deleted", "4"});
        QCOMPARE(db_->Query("SELECT COUNT(*) FROM NORVELA_DELETED"), std::vector<std::string>{"1"});
        r = Sync({"--keep-deleted", "2"});
        QCOMPARE(db_->Query("SELECT COUNT(*) FROM NORVELA_DELETED"), std::vector<std::string>{"0"});
    }

    void valueTooWideLeftThere() {
        Synced();
        const QByteArray longName(35, 'x');
        PutCard("wide.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:wide-1\r\nFN:Ada " + longName +
                                "\r\nN:" + longName + ";Ada;;;\r\nEND:VCARD\r\n");
        db_->Exec("UPDATE TBLNORVELA SET TELEFONO = '02 5' WHERE COGNOME = 'Bassi'");
        Run r = Sync();
        QCOMPARE(r.exit, 1);
        QVERIFY2(
            r.err.contains("wide.vcf in the folder: COGNOME is 35 characters long; the column's "
                           "width is 30: left as it is"),
            qPrintable(Describe(r)));
        QVERIFY(r.out.contains("sent 0 new, 1 changed, 0 deleted; received 0 new"));
        QCOMPARE(Rows().size(), 3);
        // Said again until the card is mended there.
        QCOMPARE(Sync().exit, 1);
    }

    void reusedKeyIsAnotherContact() {
        Synced();
        // SQLite gives the new row the key of the row just deleted.
        const std::string last = db_->Query("SELECT MAX(ID) FROM TBLNORVELA").front();
        const QString oldFile = FileOf("Verdi");
        db_->Exec("DELETE FROM TBLNORVELA WHERE ID = " + last);
        db_->Exec("INSERT INTO TBLNORVELA (NOME, COGNOME) VALUES ('Eva', 'Gallo')");
        QCOMPARE(db_->Query("SELECT ID FROM TBLNORVELA WHERE COGNOME = 'Gallo'").front(), last);
        const Run r = Sync();
        QCOMPARE(r.out.trimmed(), QString("sent 1 new, 0 changed, 1 deleted; received 0 new, 0 "
                                          "changed, 0 deleted; 0 conflicts"));
        QVERIFY(!Files().contains(oldFile));
        QVERIFY(!FileOf("Gallo").isEmpty());
    }

    void keepsWhatWeDoNotStore_data() {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QString>("mobile");        // the new number
        QTest::addColumn<QByteArrayList>("lines");  // that the card sent back holds
        QTest::newRow("3.0") << QByteArray(kFullCard) << "+39 333 555 0199"
                             << QByteArrayList{
                                    "item1.EMAIL;TYPE=INTERNET,pref:mario@new.example.org\r\n",
                                    "TEL;TYPE=CELL:+39 333 555 0199\r\n",
                                    "N:Rossi-Bianchi;Mario;;Dott.;\r\n"};
        QTest::newRow("4.0, numbers as URIs")
            << QByteArray(kFullCard4) << "+39-333-555-0199"
            << QByteArrayList{"EMAIL;TYPE=home;PREF=1:mario@new.example.org\r\n",
                              "TEL;VALUE=uri;TYPE=\"cell,voice\":tel:+39-333-555-0199\r\n",
                              "N:Rossi-Bianchi;Mario;;Dott.;\r\n"};
        QTest::newRow("4.0, a number that is no URI")
            << QByteArray(kFullCard4) << "+39 333 555 0199"
            << QByteArrayList{"EMAIL;TYPE=home;PREF=1:mario@new.example.org\r\n",
                              "TEL;TYPE=cell:+39 333 555 0199\r\n"};
    }
    void keepsWhatWeDoNotStore() {
        QFETCH(QByteArray, card);
        QFETCH(QString, mobile);
        QFETCH(QByteArrayList, lines);
        db_->CreateContacts();
        Upgrade();
        PutCard("phone-0042.vcf", card);
        QCOMPARE(Sync().exit, 0);
        QCOMPARE(Rows().size(), 1);
        QVERIFY2(Rows().front().startsWith("Mario|Rossi|mario@example.org|"),
                 qPrintable(Rows().front()));
        db_->Exec("UPDATE TBLNORVELA SET EMAIL = 'mario@new.example.org', TELEFONINO = '" +
                  mobile.toStdString() + "', COGNOME = 'Rossi-Bianchi'");
        const Run r = Sync();
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        QCOMPARE(r.out.trimmed(), QString("sent 0 new, 1 changed, 0 deleted; received 0 new, 0 "
                                          "changed, 0 deleted; 0 conflicts"));
        const QByteArray sent = Card("phone-0042.vcf");
        // Every line but the changed ones byte for byte, folding and all;
        // the changed ones keep their group and parameters where they can.
        const QList<QByteArray> changed{"item1.EMAIL",
                                        "EMAIL;TYPE=home",
                                        "TEL;TYPE=CELL",
                                        "TEL;TYPE=cell",
                                        "TEL;VALUE=uri;TYPE=\"cell",
                                        "N:",
                                        "FN:"};
        QCOMPARE(Lines(sent, changed), Lines(card, changed));
        for (const QByteArray& line : lines) QVERIFY2(sent.contains(line), sent.constData());
        QCOMPARE(Sync().out.trimmed(), QString(kNothing));
        QVERIFY(Rows().front().contains(mobile));
    }

    void conflicts_data() {
        QTest::addColumn<QString>("here");   // "change", "delete"
        QTest::addColumn<QString>("there");  // "change", "delete"
        QTest::addColumn<QString>("prefer");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("row");   // the contact's TELEFONO here, "-" for none
        QTest::addColumn<QString>("card");  // the number in its card, "-" for none
        const QString both = "conflict: Neri Ada — changed here and in the folder";
        QTest::newRow("both changed") << "change"
                                      << "change"
                                      << "" << 1 << both << "here"
                                      << "there";
        QTest::newRow("both changed, local") << "change"
                                             << "change"
                                             << "local" << 0 << ""
                                             << "here"
                                             << "here";
        QTest::newRow("both changed, remote") << "change"
                                              << "change"
                                              << "remote" << 0 << ""
                                              << "there"
                                              << "there";
        const QString gone = "conflict: Neri Ada — changed here, deleted in the folder";
        QTest::newRow("deleted there") << "change"
                                       << "delete"
                                       << "" << 1 << gone << "here"
                                       << "-";
        QTest::newRow("deleted there, local") << "change"
                                              << "delete"
                                              << "local" << 0 << ""
                                              << "here"
                                              << "here";
        QTest::newRow("deleted there, remote") << "change"
                                               << "delete"
                                               << "remote" << 0 << ""
                                               << "-"
                                               << "-";
        const QString back = "conflict: Neri Ada — deleted here, changed in the folder";
        QTest::newRow("deleted here") << "delete"
                                      << "change"
                                      << "" << 1 << back << "-"
                                      << "there";
        QTest::newRow("deleted here, local") << "delete"
                                             << "change"
                                             << "local" << 0 << ""
                                             << "-"
                                             << "-";
        QTest::newRow("deleted here, remote") << "delete"
                                              << "change"
                                              << "remote" << 0 << ""
                                              << "there"
                                              << "there";
    }
    void conflicts() {
        QFETCH(QString, here);
        QFETCH(QString, there);
        QFETCH(QString, prefer);
        QFETCH(int, exit);
        QFETCH(QString, said);
        QFETCH(QString, row);
        QFETCH(QString, card);
        Synced();
        const QString file = FileOf("Neri");
        if (here == "change")
            db_->Exec("UPDATE TBLNORVELA SET TELEFONO = 'here' WHERE COGNOME = 'Neri'");
        else
            db_->Exec("DELETE FROM TBLNORVELA WHERE COGNOME = 'Neri'");
        if (there == "change")
            PutCard(file,
                    QByteArray(Card(file)).replace("TEL;TYPE=VOICE:011 1", "TEL;TYPE=VOICE:there"));
        else
            QVERIFY(QFile::remove(Dir() + "/" + file));
        // Ugo Bassi changes too: everything else is synced all the same.
        db_->Exec("UPDATE TBLNORVELA SET TELEFONO = '02 5' WHERE COGNOME = 'Bassi'");
        const Run r = Sync(prefer.isEmpty() ? QStringList{} : QStringList{"--prefer", prefer});
        QVERIFY2(r.exit == exit, qPrintable(Describe(r)));
        if (!said.isEmpty()) QVERIFY2(r.out.contains(said), qPrintable(Describe(r)));
        QVERIFY(r.out.contains(exit ? "; 1 conflict\n" : "; 0 conflicts\n"));
        QVERIFY(Card(FileOf("Bassi")).contains("TEL;TYPE=VOICE:02 5"));
        const std::vector<std::string> rows =
            db_->Query("SELECT TELEFONO FROM TBLNORVELA WHERE COGNOME = 'Neri'");
        QCOMPARE(rows.empty() ? QString("-") : QString::fromStdString(rows.front()), row);
        const QByteArray text = Card(FileOf("Neri"));
        QCOMPARE(text.isEmpty()                         ? QString("-")
                 : text.contains("TEL;TYPE=VOICE:here") ? QString("here")
                                                        : QString("there"),
                 card);
        // A conflict left alone stays one; a settled one is settled.
        const Run again = Sync();
        QCOMPARE(again.exit, exit);
        QCOMPARE(again.out.contains("conflict:"), exit == 1);
    }

    void exportAndImportCarryTheUid() {
        db_->CreateContacts({{"Ada", "Neri", "ada@example.org"}, {"Ugo", "Bassi"}});
        Upgrade();
        const QString file = Dir() + "/all.vcf";
        Run r = Contacts({"export", "--format", "vcard", "-o", file});
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray cards = f.readAll();
        for (const std::string& uid : db_->Query("SELECT UID FROM NORVELA_ROWUID"))
            QVERIFY(cards.contains(("\r\nUID:" + uid + "\r\n").c_str()));
        // Our own cards coming back are not added again; another one is.
        cards +=
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:urn:uuid:0f0e0d0c-aaaa-4bbb-8ccc-000000000001\r\n"
            "FN:Lia Verdi\r\nN:Verdi;Lia;;;\r\nEND:VCARD\r\n";
        QFile w(file);
        QVERIFY(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
        w.write(cards);
        w.close();
        r = Contacts({"import", file});
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        QCOMPARE(r.out.trimmed(), QString("1 contact imported; not stored: 1 UID; 2 cards are "
                                          "contacts of this address book already: use sync"));
        QCOMPARE(Rows().size(), 3);
    }

    void splitRefusesCardsItDidNotWrite() {
        db_->CreateContacts({{"Ada", "Neri", "ada@example.org"}, {"Ugo", "Bassi"}});
        Upgrade();
        Run r = Contacts({"export", "--format", "vcard", "--split", Dir()});
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        // Again over its own cards: fine, also where an older export left
        // no record of them.
        r = Contacts({"export", "--format", "vcard", "--split", Dir()});
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        QVERIFY(QFile::remove(Dir() + "/.norvela-export"));
        r = Contacts({"export", "--format", "vcard", "--split", Dir()});
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        // A card changed there (a phone's edit that vdirsyncer brought) and
        // one from elsewhere.
        const QString neri = FileOf("Neri");
        PutCard(neri, QByteArray(Card(neri)).replace("ada@example.org", "ada@phone.example.org"));
        PutCard(
            "phone-1.vcf",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-1\r\nFN:Lia\r\nN:;Lia;;;\r\nEND:VCARD\r\n");
        const QByteArray changed = Card(neri);
        r = Contacts({"export", "--format", "vcard", "--split", Dir()});
        QCOMPARE(r.exit, 1);
        QVERIFY2(
            r.err.contains(Dir() +
                           " holds cards that changed since the last export there, or that it did "
                           "not write: "),
            qPrintable(Describe(r)));
        QVERIFY(r.err.contains(neri) && r.err.contains("phone-1.vcf"));
        QVERIFY(r.err.contains("sync vdir:" + Dir() + " keeps both sides"));
        QCOMPARE(Card(neri), changed);
        r = Contacts({"export", "--format", "vcard", "--split", Dir(), "--replace"});
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        QVERIFY(Card(neri).contains("ada@example.org"));
    }

    void oneSyncAtATime() {
        Synced();
        const std::string target = "vdir:" + QDir(Dir()).canonicalPath().toStdString();
        auto lease = [&](qint64 pid) {
            db_->Exec("UPDATE NORVELA_SYNC_TARGET SET LEASE_OWNER = '" +
                      QSysInfo::machineHostName().toStdString() + ":" + std::to_string(pid) +
                      ":test', LEASE_UNTIL = strftime('%s', 'now') + 600 WHERE TARGET = '" +
                      target + "'");
        };
        lease(QCoreApplication::applicationPid());
        Run r = Sync();
        QCOMPARE(r.exit, 1);
        QVERIFY2(r.err.contains(QString::fromStdString("another sync of nvo with " + target +
                                                       " is running (process ") +
                                QString::number(QCoreApplication::applicationPid()) + " on " +
                                QSysInfo::machineHostName() + "); try again once it has ended"),
                 qPrintable(Describe(r)));
        // The lease of a run that was killed ends with it.
        QProcess gone;
        gone.start("true");
        QVERIFY(gone.waitForStarted());
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        lease(pid);
        r = Sync();
        QVERIFY2(r.exit == 0, qPrintable(Describe(r)));
        QCOMPARE(db_->Query("SELECT ifnull(LEASE_UNTIL, 'none') FROM NORVELA_SYNC_TARGET"),
                 std::vector<std::string>{"none"});
    }

    void twoAtOnceNeverInterleave() {
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < 300; ++i)
            rows.push_back({"Nome" + std::to_string(i), "Cognome" + std::to_string(i)});
        db_->CreateContacts(rows);
        Upgrade();
        const QStringList args{"--config", QString::fromStdString(db_->ConfigPath()), "sync",
                               Target()};
        QProcess a, b;
        a.start(NORVELA_CONTACTS, args);
        b.start(NORVELA_CONTACTS, args);
        QVERIFY(a.waitForFinished(120000) && b.waitForFinished(120000));
        const QString outA = a.readAllStandardOutput() + a.readAllStandardError();
        const QString outB = b.readAllStandardOutput() + b.readAllStandardError();
        // Each either did the whole job, found nothing left, or was refused.
        int sent = 0;
        for (const QString& out : {outA, outB}) {
            if (out.contains("sent 300 new"))
                ++sent;
            else
                QVERIFY2(out.contains(kNothing) || out.contains("another sync of nvo with") ||
                             out.contains("busy"),
                         qPrintable(outA + "\n" + outB));
        }
        QCOMPARE(sent, 1);
        QCOMPARE(Files().size(), 300);
        QCOMPARE(Sync().out.trimmed(), QString(kNothing));
    }

    void targetsRefused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("said");
        QTest::newRow("no target")
            << QStringList{"sync"} << 2 << "sync needs a TARGET: vdir:DIR or carddav:URL";
        QTest::newRow("unknown kind")
            << QStringList{"sync", "ftp://x"} << 2 << "TARGET is vdir:DIR or carddav:URL";
        QTest::newRow("no folder") << QStringList{"sync", "vdir:/nonexistent/cards"} << 1
                                   << "no folder /nonexistent/cards; nothing synced";
        QTest::newRow("prefer") << QStringList{"sync", "--prefer", "both", "vdir:/tmp"} << 2
                                << "--prefer is local or remote";
        QTest::newRow("plain http to another host")
            << QStringList{"sync", "--user", "anna", "carddav:http://dav.example.org/"} << 2
            << "carddav: needs an https:// URL (http:// only for 127.0.0.1 or ::1)";
        QTest::newRow("no user") << QStringList{"sync", "carddav:https://dav.example.org/"} << 2
                                 << "carddav: needs --user NAME";
        QTest::newRow("no terminal for the password")
            << QStringList{"sync-status", "--user", "anna", "carddav:https://dav.example.org/"} << 1
            << "no terminal to ask the CardDAV password for anna (give it on a descriptor with "
               "--dav-password-fd N); nothing synced";
    }
    void targetsRefused() {
        QFETCH(QStringList, args);
        QFETCH(int, exit);
        QFETCH(QString, said);
        const Run r = Contacts(args);
        QVERIFY2(r.exit == exit && r.err.contains(said), qPrintable(Describe(r)));
    }

    void oldSchemaRefused() {
        db_->CreateContacts({{"Ada", "Neri"}});
        const Run r = Sync();
        QCOMPARE(r.exit, 1);
        QVERIFY2(r.err.contains(
                     "the database has version 1, this needs 3: run norvela-engine upgrade nvo"),
                 qPrintable(Describe(r)));
        QVERIFY(Files().isEmpty());
    }

    void brokenOffRuns() {
        db_->CreateContacts();
        Upgrade();
        nv::test::TableSide table{[&](const std::string& sql) { db_->Exec(sql); },
                                  [&](const std::string& sql) { return db_->Query(sql); }};
        const auto side = nv::test::VdirSide(Dir().toStdString());
        nv::test::BrokenOffSetup setup;
        setup.command = {NORVELA_CONTACTS, "--config", QString::fromStdString(db_->ConfigPath())};
        setup.seed = static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch());
        const nv::test::BrokenOffResult r = nv::test::RunBrokenOff(setup, table, *side);
        qInfo("seed %u\n%s", setup.seed, nv::test::BrokenOffTable("vdir on SQLite", r).c_str());
        QVERIFY2(r.lost == 0 && r.duplicated == 0, (r.details + r.finalRun).c_str());
        QVERIFY2(r.finalRun.find(kNothing) != std::string::npos, r.finalRun.c_str());
        QVERIFY(r.killed > 0);
    }
};

QTEST_GUILESS_MAIN(TestSync)
#include "tst_sync.moc"
