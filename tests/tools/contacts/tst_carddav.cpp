// norvela-contacts sync with a CardDAV server, end to end: the built
// program on an upgraded SQLite contact file and a Radicale server of the
// test's own. Discovery, the first sync both ways and one with nothing
// changed (what it asks the server), edits and deletes on each side,
// conflicts, the fields we have no column for, a refused login, runs
// broken off by killing the program and stopping the server, and
// vdirsyncer with khard on the same address book.
#include "fixtures/radicale.h"
#include "fixtures/syncrounds.h"
#include "fixtures/tempdb.h"

#include "dav/client.h"

#include <QFile>
#include <QProcess>
#include <QtTest>


using nv::dav::Client;
using nv::dav::DavStatus;
using nv::test::Radicale;
using nv::test::TempDb;

namespace {

struct Run {
    int exit = -1;
    QString out, err;
};

QString Describe(const Run& r) {
    return QString("exit %1\nout: %2\nerr: %3").arg(r.exit).arg(r.out, r.err);
}

#define RUN_IS(r, code) QVERIFY2((r).exit == (code), qPrintable(Describe(r)))

const char kNothing[] =
    "sent 0 new, 0 changed, 0 deleted; received 0 new, 0 changed, 0 deleted; 0 conflicts";

// A card from a phone, with much that we have no column for.
const char kFullCard[] =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "PRODID:-//Invented Phone//Contacts 1.0//EN\r\n"
    "UID:phone-0042\r\n"
    "FN:Mario Rossi\r\n"
    "N:Rossi;Mario;;Dott.;\r\n"
    "EMAIL;TYPE=INTERNET,pref:mario@example.org\r\n"
    "EMAIL;TYPE=INTERNET,WORK:mario.rossi@work.example.org\r\n"
    "TEL;TYPE=CELL:+39 333 555 0101\r\n"
    "TEL;TYPE=HOME,VOICE:011 555 0102\r\n"
    "TEL;TYPE=WORK,VOICE:011 555 0103\r\n"
    "ADR;TYPE=HOME:;;Via Roma 1;Torino;TO;10121;Italia\r\n"
    "BDAY:1970-05-17\r\n"
    "NOTE:Preferisce essere chiamato la sera\\, dopo le otto.\r\n"
    "ORG:Officine Invented;Reparto\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////\r\n"
    " //////////////////////////////////////////////////////////8=\r\n"
    "X-INVENTED-FLAG;X-PARAM=yes:yes\r\n"
    "CATEGORIES:amici,lavoro\r\n"
    "END:VCARD\r\n";

std::string CardOf(const std::string& uid, const std::string& given, const std::string& family,
                   const std::string& extra = {}) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + given + " " + family +
           "\r\nN:" + family + ";" + given + ";;;\r\n" + extra + "END:VCARD\r\n";
}

// The lines of a card but those starting with one of leaveOut.
std::string Lines(const std::string& text, const std::vector<std::string>& leaveOut) {
    std::string kept;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        bool skip = false;
        for (const std::string& s : leaveOut) skip = skip || line.rfind(s, 0) == 0;
        if (!skip) kept += line + "\n";
        start = end + 1;
    }
    return kept;
}

// The address book as another client sees it: cards by their file name.
class Book {
public:
    explicit Book(const QString& url) : url_(url.toStdString()) {
        nv::dav::ClientOptions login;
        login.user = Radicale::kUser;
        login.password = Radicale::kPassword;
        DavStatus s;
        client_ = Client::Open(url_, login, &s);
    }
    std::map<std::string, nv::dav::Card> cards() {
        std::vector<nv::dav::Entry> entries;
        std::map<std::string, nv::dav::Card> out;
        if (!client_->list(url_, &entries).ok()) return out;
        std::vector<std::string> hrefs;
        for (const auto& e : entries) hrefs.push_back(e.href);
        std::vector<nv::dav::Card> cards;
        if (!client_->multiget(url_, hrefs, &cards).ok()) return out;
        for (auto& c : cards) out[c.href.substr(c.href.rfind('/') + 1)] = c;
        return out;
    }
    // The card holding text, by its file name; empty when none does.
    std::string find(const std::string& text) {
        for (const auto& [name, card] : cards())
            if (card.text.find(text) != std::string::npos) return name;
        return {};
    }
    bool put(const std::string& name, const std::string& text) {
        const auto all = cards();
        const auto it = all.find(name);
        std::string etag;
        return client_
            ->put(QUrl(QString::fromStdString(url_)).path().toStdString() + name, text,
                  it == all.end() ? "" : it->second.etag, &etag)
            .ok();
    }
    bool remove(const std::string& name) {
        const auto all = cards();
        const auto it = all.find(name);
        return it != all.end() && client_->remove(it->second.href, it->second.etag).ok();
    }

private:
    std::string url_;
    std::unique_ptr<Client> client_;
};

// The server side of the broken-off runs: the cards through our client,
// and before a run, now and then, the server stopped a moment into it.
class ServerSide : public nv::test::CardSide {
public:
    ServerSide(Radicale& server, const QString& url) : server_(server), url_(url), book_(url) {}
    ~ServerSide() override { settle(); }
    std::string Target() const override { return "carddav:" + url_.toStdString(); }
    std::map<std::string, std::string> Cards() override {
        settle();
        std::map<std::string, std::string> out;
        for (auto& [name, card] : book_.cards()) out[name] = card.text;
        return out;
    }
    void Put(const std::string& name, const std::string& text) override {
        settle();
        book_.put(name, text);
    }
    void Remove(const std::string& name) override {
        settle();
        book_.remove(name);
    }
    void BeforeRun(unsigned seed) override {
        settle();
        if (seed == 0 || seed % 3 != 0) return;
        // Stops the server a random moment into the run that follows.
        ++halts_;
        halter_ = std::make_unique<QProcess>();
        halter_->start(
            "bash",
            {"-c",
             QString("sleep 0.%1; exec bash \"$0\" halt \"$1\"").arg(seed % 400, 3, 10, QChar('0')),
             NV_RADICALE_SCRIPT, server_.folder()});
        halter_->waitForStarted();
    }
    int halts() const { return halts_; }

private:
    // The server back up, with no halt pending.
    void settle() {
        if (halter_) {
            halter_->waitForFinished(60000);
            halter_.reset();
        }
        QVERIFY2(server_.resume(), qPrintable(server_.error()));
    }

    Radicale& server_;
    QString url_;
    Book book_;
    std::unique_ptr<QProcess> halter_;
    int halts_ = 0;
};

}  // namespace

class TestCardDav : public QObject {
    Q_OBJECT

    std::unique_ptr<Radicale> server_;
    std::unique_ptr<TempDb> db_;
    QString book_;  // this case's address book
    QString pw_;    // a file holding the password

    // The program with its options up to the command, as the broken-off
    // runs' harness takes it: the command, its options and the target follow,
    // and the CardDAV password comes on descriptor 3 from its file.
    QStringList Command() const {
        return {"/bin/bash", "-c",
                "exec \"$0\" --config \"$1\" \"$2\" --user ada --dav-password-fd 3 \"${@:3}\" "
                "3<'" +
                    pw_ + "'",
                NORVELA_CONTACTS, QString::fromStdString(db_->ConfigPath())};
    }
    Run Contacts(const QStringList& args) {
        QProcess p;
        p.start("setsid", QStringList{"-w"} + Command() + args);
        if (!p.waitForStarted()) qFatal("setsid did not start");
        p.closeWriteChannel();
        p.waitForFinished(120000);
        return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                   QString::fromUtf8(p.readAllStandardOutput()),
                   QString::fromUtf8(p.readAllStandardError())};
    }
    Run Sync(const QStringList& options = {}) {
        return Contacts(QStringList{"sync"} + options + QStringList{"carddav:" + book_});
    }
    QStringList Rows() {
        QStringList rows;
        for (const std::string& r :
             db_->Query("SELECT ifnull(NOME,'') || '|' || ifnull(COGNOME,'') || '|' || "
                        "ifnull(EMAIL,'') || '|' || ifnull(TELEFONO,'') || '|' || "
                        "ifnull(TELEFONINO,'') FROM TBLNORVELA ORDER BY COGNOME"))
            rows << QString::fromStdString(r);
        return rows;
    }
    void Upgrade() {
        QProcess p;
        p.start(NORVELA_ENGINE,
                {"--config", QString::fromStdString(db_->ConfigPath()), "upgrade", "nvo"});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    }
    // Two contacts here, one card on the server, synced once.
    void Synced(Book& book) {
        db_->CreateContacts(
            {{"Ada", "Neri", "ada@example.org", "011 1"}, {"Ugo", "Bassi", "ugo@example.org"}});
        Upgrade();
        QVERIFY(
            book.put("phone-7.vcf", CardOf("phone-7", "Lia", "Verdi", "TEL;TYPE=CELL:333 7\r\n")));
        const Run r = Sync();
        RUN_IS(r, 0);
        QCOMPARE(r.out.trimmed(), QString("sent 2 new, 0 changed, 0 deleted; received 1 new, 0 "
                                          "changed, 0 deleted; 0 conflicts"));
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<Radicale>();
        QVERIFY2(server_->ok(), qPrintable(server_->error()));
    }
    void init() {
        static int n = 0;
        db_ = std::make_unique<TempDb>();
        db_->WriteDefaultAlias();
        pw_ = QString::fromStdString(db_->Dir()) + "/dav-password";
        QFile f(pw_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(Radicale::kPassword) + "\n");
        const QString number = QString::number(++n);
        book_ = server_->book("book" + number, "Book " + number);
        QVERIFY(!book_.isEmpty());
    }

    // Found from the server's URL alone, and with two address books asked
    // for; a first sync both ways; then one with nothing changed, which asks
    // the server one thing.
    void discoveryFirstSyncAndNothingChanged() {
        Book book(book_);
        db_->CreateContacts(
            {{"Ada", "Neri", "ada@example.org", "011 1"}, {"Ugo", "Bassi", "ugo@example.org"}});
        Upgrade();
        QVERIFY(
            book.put("phone-7.vcf", CardOf("phone-7", "Lia", "Verdi", "TEL;TYPE=CELL:333 7\r\n")));

        // The server's URL alone: its one address book is found (a status
        // run, which writes nothing).
        Run r = Contacts({"sync-status", "carddav:" + server_->url() + "/"});
        RUN_IS(r, 0);
        QVERIFY2(r.out.contains("would have sent 2 new") && r.out.contains("received 1 new"),
                 qPrintable(Describe(r)));

        r = Sync();
        RUN_IS(r, 0);
        QCOMPARE(r.out.trimmed(), QString("sent 2 new, 0 changed, 0 deleted; received 1 new, 0 "
                                          "changed, 0 deleted; 0 conflicts"));
        QCOMPARE(Rows(), (QStringList{"Ugo|Bassi|ugo@example.org||",
                                      "Ada|Neri|ada@example.org|011 1|", "Lia|Verdi|||333 7"}));
        const auto cards = book.cards();
        QCOMPARE(cards.size(), std::size_t(3));
        // The cards sent are named after the contacts' UIDs, which they carry.
        const std::vector<std::string> uids = db_->Query("SELECT UID FROM NORVELA_ROWUID");
        for (const auto& [name, card] : cards) {
            if (name == "phone-7.vcf") continue;
            const std::string uid = name.substr(0, name.size() - 4);
            QVERIFY2(std::find(uids.begin(), uids.end(), uid) != uids.end(), name.c_str());
            QVERIFY2(card.text.find(uid) != std::string::npos, card.text.c_str());
        }

        // Nothing changed: one PROPFIND (finding the address book) and one
        // REPORT (nothing new since the token), the login sent with each, no
        // card read, nothing written.
        const int before = server_->requests().size();
        r = Sync();
        RUN_IS(r, 0);
        QCOMPARE(r.out.trimmed(), QString(kNothing));
        const QString path = QUrl(book_).path();
        QCOMPARE(server_->requests().mid(before),
                 (QStringList{"PROPFIND " + path, "REPORT " + path}));
        for (const auto& [name, card] : book.cards()) QCOMPARE(card.etag, cards.at(name).etag);

        // The server's URL leads to the same address book: the same sync,
        // with the same state, not a second one.
        r = Contacts({"sync", "carddav:" + server_->url() + "/"});
        RUN_IS(r, 0);
        QCOMPARE(r.out.trimmed(), QString(kNothing));
        QCOMPARE(db_->Query("SELECT TARGET FROM NORVELA_SYNC_TARGET"),
                 (std::vector<std::string>{"carddav:" + book_.toStdString()}));

        // With a second address book the server's URL is not enough: without
        // a terminal to ask on, both are listed and nothing is synced.
        QVERIFY(!server_->book("other", "Other").isEmpty());
        r = Contacts({"sync", "carddav:" + server_->url() + "/"});
        RUN_IS(r, 2);
        QVERIFY2(r.err.contains(book_) && r.err.contains("/ada/other/"), qPrintable(Describe(r)));
    }

    void editsAndDeletesEachSide() {
        Book book(book_);
        Synced(book);
        db_->Exec("UPDATE TBLNORVELA SET TELEFONO = '011 999' WHERE COGNOME = 'Neri'");
        db_->Exec("DELETE FROM TBLNORVELA WHERE COGNOME = 'Bassi'");
        QVERIFY(
            book.put("phone-7.vcf", CardOf("phone-7", "Lia", "Verdi", "TEL;TYPE=CELL:333 8\r\n")));
        const std::string bassi = book.find("N:Bassi;");
        Run r = Sync();
        RUN_IS(r, 0);
        QCOMPARE(r.out.trimmed(), QString("sent 0 new, 1 changed, 1 deleted; received 0 new, 1 "
                                          "changed, 0 deleted; 0 conflicts"));
        QVERIFY(book.cards().at(book.find("N:Neri;")).text.find("011 999") != std::string::npos);
        QVERIFY(book.cards().count(bassi) == 0);
        QCOMPARE(Rows(), (QStringList{"Ada|Neri|ada@example.org|011 999|", "Lia|Verdi|||333 8"}));

        QVERIFY(book.remove(book.find("N:Neri;")));
        r = Sync();
        RUN_IS(r, 0);
        QCOMPARE(r.out.trimmed(), QString("sent 0 new, 0 changed, 0 deleted; received 0 new, 0 "
                                          "changed, 1 deleted; 0 conflicts"));
        QCOMPARE(Rows(), QStringList{"Lia|Verdi|||333 8"});
        QCOMPARE(Sync().out.trimmed(), QString(kNothing));
    }

    void conflicts_data() {
        QTest::addColumn<QString>("here");   // "change", "delete"
        QTest::addColumn<QString>("there");  // "change", "delete"
        QTest::addColumn<QString>("prefer");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("row");   // the contact's TELEFONO here, "-" for none
        QTest::addColumn<QString>("card");  // the number on the server, "-" for no card
        const QString both = "conflict: Neri Ada — changed here and on the server";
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
        QTest::newRow("deleted there")
            << "change"
            << "delete"
            << "" << 1 << "conflict: Neri Ada — changed here, deleted on the server"
            << "here"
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
        Book book(book_);
        Synced(book);
        const std::string name = book.find("N:Neri;");
        if (here == "change")
            db_->Exec("UPDATE TBLNORVELA SET TELEFONO = 'here' WHERE COGNOME = 'Neri'");
        else
            db_->Exec("DELETE FROM TBLNORVELA WHERE COGNOME = 'Neri'");
        if (there == "change") {
            std::string text = book.cards().at(name).text;
            text.replace(text.find("011 1"), 5, "there");
            QVERIFY(book.put(name, text));
        } else {
            QVERIFY(book.remove(name));
        }
        db_->Exec("UPDATE TBLNORVELA SET TELEFONO = '02 5' WHERE COGNOME = 'Bassi'");
        const Run r = Sync(prefer.isEmpty() ? QStringList() : QStringList{"--prefer", prefer});
        RUN_IS(r, exit);
        if (!said.isEmpty()) QVERIFY2(r.out.contains(said), qPrintable(Describe(r)));
        // Everything else is synced all the same.
        QVERIFY(book.cards().at(book.find("N:Bassi;")).text.find("02 5") != std::string::npos);
        const std::vector<std::string> rows =
            db_->Query("SELECT TELEFONO FROM TBLNORVELA WHERE COGNOME = 'Neri'");
        QCOMPARE(rows.empty() ? QString("-") : QString::fromStdString(rows.front()), row);
        const std::string now = book.find("N:Neri;");
        const std::string text = now.empty() ? std::string() : book.cards().at(now).text;
        QCOMPARE(text.empty()                                  ? QString("-")
                 : text.find(":here\r\n") != std::string::npos ? QString("here")
                                                               : QString("there"),
                 card);
        const Run again = Sync();
        RUN_IS(again, exit);
    }

    // A phone's card full of fields we have no column for, changed here,
    // goes back with only the mapped properties replaced.
    void keepsWhatWeDoNotStore() {
        Book book(book_);
        db_->CreateContacts();
        Upgrade();
        QVERIFY(book.put("phone-0042.vcf", kFullCard));
        const std::string before = book.cards().at("phone-0042.vcf").text;
        RUN_IS(Sync(), 0);
        QCOMPARE(Rows(),
                 QStringList{"Mario|Rossi|mario@example.org|011 555 0102|+39 333 555 0101"});
        db_->Exec(
            "UPDATE TBLNORVELA SET EMAIL = 'mario@new.example.org', "
            "TELEFONINO = '+39 333 555 0199', COGNOME = 'Rossi-Bianchi'");
        const Run r = Sync();
        RUN_IS(r, 0);
        QCOMPARE(r.out.trimmed(), QString("sent 0 new, 1 changed, 0 deleted; received 0 new, 0 "
                                          "changed, 0 deleted; 0 conflicts"));
        const std::string after = book.cards().at("phone-0042.vcf").text;
        const std::vector<std::string> mapped{"EMAIL;TYPE=INTERNET,pref", "TEL;TYPE=CELL",
                                              "N:", "FN:"};
        QCOMPARE(Lines(after, mapped), Lines(before, mapped));
        QVERIFY(after.find("mario@new.example.org") != std::string::npos);
        QVERIFY(after.find("+39 333 555 0199") != std::string::npos);
        QVERIFY(after.find("N:Rossi-Bianchi;Mario;;Dott.;") != std::string::npos);
        QCOMPARE(Sync().out.trimmed(), QString(kNothing));
    }

    void refusedPassword() {
        db_->CreateContacts({{"Ada", "Neri"}});
        Upgrade();
        QFile f(pw_);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("wrong-password\n");
        f.close();
        const Run r = Sync();
        RUN_IS(r, 1);
        QVERIFY2(r.err.contains("password was refused by " + server_->url()),
                 qPrintable(Describe(r)));
        QVERIFY(!r.err.contains("wrong-password") && !r.out.contains("wrong-password"));
        QVERIFY(Book(book_).cards().empty());
    }

    // Killed at random points and the server stopped at random points,
    // with changes on both sides between the runs; then synced to the end:
    // nothing lost, nothing twice.
    void brokenOffRuns() {
        db_->CreateContacts();
        Upgrade();
        nv::test::TableSide table{[&](const std::string& sql) { db_->Exec(sql); },
                                  [&](const std::string& sql) { return db_->Query(sql); }};
        ServerSide side(*server_, book_);
        nv::test::BrokenOffSetup setup;
        setup.command = Command();
        setup.seed = static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch());
        const nv::test::BrokenOffResult r = nv::test::RunBrokenOff(setup, table, side);
        qInfo("seed %u, server stopped in %d runs\n%s", setup.seed, side.halts(),
              nv::test::BrokenOffTable("CardDAV (Radicale) on SQLite", r).c_str());
        // Radicale stores a card rewritten (its lines in another order): a
        // card written by a run broken off before it recorded the write is
        // still known for its own by its UID and values, never a conflict.
        QVERIFY2(r.duplicated == 0 && r.lost == 0, (r.finalRun + r.details).c_str());
        QVERIFY2(r.finalRun.find("conflict: ") == std::string::npos, r.finalRun.c_str());
        QVERIFY2(r.finalRun.find("sent 0 new, 0 changed, 0 deleted; received 0 new, 0 changed, 0 "
                                 "deleted; ") != std::string::npos,
                 r.finalRun.c_str());
        QVERIFY(r.killed > 0);
    }

    // vdirsyncer brings what we sent into a folder that khard lists; a card
    // made with khard there reaches us with our next sync.
    void vdirsyncerAndKhard() {
        db_->CreateContacts({{"Ada", "Rossi", "ada@example.org"}, {"Bruno", "Neri"}});
        Upgrade();
        RUN_IS(Sync(), 0);
        nv::test::OtherClients others(*server_, QUrl(book_).path().section('/', -2, -2));
        QString out;
        QVERIFY2(others.sync(&out), qPrintable(out));
        QVERIFY2(others.khard({"list", "--parsable"}, &out), qPrintable(out));
        QVERIFY2(out.contains("Ada Rossi") && out.contains("Bruno Neri"), qPrintable(out));

        QVERIFY2(others.khardNew("Carla", "Bruni", "carla@example.org", &out), qPrintable(out));
        QVERIFY2(others.sync(&out), qPrintable(out));
        const Run r = Sync();
        RUN_IS(r, 0);
        QVERIFY2(r.out.contains("received 1 new"), qPrintable(Describe(r)));
        QVERIFY(Rows().contains("Carla|Bruni|carla@example.org||"));
    }
};

QTEST_GUILESS_MAIN(TestCardDav)
#include "tst_carddav.moc"
