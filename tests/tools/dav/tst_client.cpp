// The CardDAV client and the CardDAV side of a sync against a real
// Radicale server: discovery with one and with several address books, the
// URL rule, changes by sync token and by ctag with what each costs,
// conditional writes and their conflicts, cards read back as the server
// keeps them, a refused login, certificates, and vdirsyncer with khard
// working on the same collection.
#include "fixtures/radicale.h"

#include "contacts/carddavremote.h"
#include "dav/client.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <set>

using nv::contacts::AddressBookInfo;
using nv::contacts::CardDavOptions;
using nv::contacts::OpenCardDav;
using nv::contacts::Remote;
using nv::contacts::RemoteCard;
using nv::contacts::RemoteChanges;
using nv::contacts::RemoteEntry;
using nv::contacts::RemoteStatus;
using nv::dav::Client;
using nv::dav::ClientOptions;
using nv::dav::DavStatus;
using nv::test::Radicale;

namespace {

std::string Card(const std::string& uid, const std::string& name) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + "\r\nN:" + name +
           ";;;;\r\nEND:VCARD\r\n";
}

ClientOptions Login(const std::string& password = Radicale::kPassword) {
    ClientOptions o;
    o.user = Radicale::kUser;
    o.password = password;
    return o;
}

std::unique_ptr<Client> Connect(const QString& url, ClientOptions options = Login()) {
    DavStatus s;
    auto client = Client::Open(url.toStdString(), std::move(options), &s);
    if (!client) qWarning("%s", s.message.c_str());
    return client;
}

std::unique_ptr<Remote> Open(const QString& url, RemoteStatus* s = nullptr,
                             std::function<int(const std::vector<AddressBookInfo>&)> choose = {}) {
    CardDavOptions o;
    o.url = url.toStdString();
    o.user = Radicale::kUser;
    o.password = Radicale::kPassword;
    o.choose = std::move(choose);
    RemoteStatus ignored;
    return OpenCardDav(o, s ? s : &ignored);
}

std::set<std::string> Hrefs(const std::vector<nv::contacts::RemoteEntry>& entries) {
    std::set<std::string> out;
    for (const auto& e : entries) out.insert(e.href);
    return out;
}

std::string Path(const QString& url) { return QUrl(url).path().toStdString(); }

// The call once, and its message when it fails.
#define STATUS_OK(call)                                  \
    do {                                                 \
        const auto status_ = (call);                     \
        QVERIFY2(status_.ok(), status_.message.c_str()); \
    } while (false)

}  // namespace

class TestClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        server_ = std::make_unique<Radicale>();
        QVERIFY2(server_->ok(), qPrintable(server_->error()));
    }

    void urlRule_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("loopback v4") << "http://127.0.0.1:5232/" << true;
        QTest::newRow("loopback v6") << "http://[::1]:5232/ada/" << true;
        QTest::newRow("https anywhere") << "https://dav.example.org/ada/" << true;
        QTest::newRow("plain http elsewhere") << "http://dav.example.org/" << false;
        QTest::newRow("localhost by name") << "http://localhost:5232/" << false;
        QTest::newRow("password in the URL") << "https://ada:hunter2@dav.example.org/" << false;
        QTest::newRow("other scheme") << "ftp://dav.example.org/" << false;
        QTest::newRow("not a URL") << "dav.example.org" << false;
    }
    void urlRule() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        DavStatus s;
        auto client = Client::Open(url.toStdString(), Login(), &s);
        QCOMPARE(bool(client), allowed);
        if (!allowed) {
            QCOMPARE(s.code, DavStatus::Refused);
            QVERIFY2(s.message.find("hunter2") == std::string::npos, s.message.c_str());
        }
    }

    // From the server's URL, the principal and the address book itself; then
    // with a second address book the choice is asked, or refused with both named.
    void discovery() {
        const QString work = server_->book("work", "Work");
        QVERIFY(!work.isEmpty());
        for (const QString& from :
             {server_->url(), server_->url() + "/", server_->url() + "/ada/", work}) {
            auto client = Connect(from);
            std::vector<nv::dav::AddressBook> books;
            const DavStatus s = client->discover(&books);
            STATUS_OK(s);
            QCOMPARE(books.size(), std::size_t(1));
            QCOMPARE(Path(QString::fromStdString(books[0].url)), Path(work));
            QCOMPARE(books[0].name, std::string("Work"));
        }

        const QString home = server_->book("home", "At home");
        QVERIFY(!home.isEmpty());
        std::vector<std::string> offered;
        auto remote = Open(server_->url(), nullptr, [&](const std::vector<AddressBookInfo>& books) {
            for (const auto& b : books) offered.push_back(b.name);
            return int(std::find(offered.begin(), offered.end(), "At home") - offered.begin());
        });
        QVERIFY(remote);
        std::sort(offered.begin(), offered.end());
        QCOMPARE(offered, (std::vector<std::string>{"At home", "Work"}));
        QCOMPARE(Path(QString::fromStdString(remote->describe())), Path(home));

        RemoteStatus s;
        QVERIFY(!Open(server_->url(), &s));
        QCOMPARE(s.code, RemoteStatus::Refused);
        QVERIFY2(s.message.find("/ada/work/") != std::string::npos &&
                     s.message.find("/ada/home/") != std::string::npos,
                 s.message.c_str());
    }

    // The sync token: a first listing, then only what changed (new, changed,
    // removed) by another client; a run with nothing changed asks one thing
    // and reads no card; a token the server no longer knows gives a full listing.
    void changesBySyncToken() {
        const QString url = server_->book("synced");
        auto remote = Open(url);
        QVERIFY(remote);
        RemoteChanges c;
        STATUS_OK(remote->changes("", &c));
        QVERIFY(c.full);
        QVERIFY(c.changed.empty());
        std::vector<RemoteEntry> made(3);
        for (int i = 0; i < 3; ++i)
            STATUS_OK(remote->create("urn:uuid:card-" + std::to_string(i),
                                     Card("urn:uuid:card-" + std::to_string(i), "Rossi"),
                                     &made[i]));
        STATUS_OK(remote->changes(c.token, &c));
        QVERIFY(!c.full);
        QCOMPARE(Hrefs(c.changed), Hrefs(made));

        // Another client changes one card and removes another.
        auto other = Connect(url);
        std::string etag;
        STATUS_OK(
            other->put(made[0].href, Card("urn:uuid:card-0", "Bianchi"), made[0].etag, &etag));
        STATUS_OK(other->remove(made[1].href, made[1].etag));
        const std::string before = c.token;
        STATUS_OK(remote->changes(before, &c));
        QVERIFY(!c.full);
        QCOMPARE(c.changed.size(), std::size_t(1));
        QCOMPARE(c.changed[0].href, made[0].href);
        QCOMPARE(c.changed[0].etag, etag);
        QCOMPARE(c.removed, std::vector<std::string>{made[1].href});

        // Nothing changed: a new run (open and changes) costs one PROPFIND and
        // one REPORT, the login going with the first; a second look one REPORT.
        const int start = server_->requests().size();
        auto fresh = Open(url);
        QVERIFY(fresh);
        const std::string token = c.token;
        STATUS_OK(fresh->changes(token, &c));
        QVERIFY(!c.full && c.changed.empty() && c.removed.empty());
        QCOMPARE(c.token, token);
        const QString path = QString::fromStdString(Path(url));
        QStringList asked = server_->requests().mid(start);
        QCOMPARE(asked, (QStringList{"PROPFIND " + path, "REPORT " + path}));
        STATUS_OK(fresh->changes(token, &c));
        asked = server_->requests().mid(start + asked.size());
        QCOMPARE(asked, QStringList{"REPORT " + path});

        STATUS_OK(fresh->changes("sync:http://radicale.org/ns/sync/forgotten", &c));
        QVERIFY(c.full);
        QCOMPARE(Hrefs(c.changed), (std::set<std::string>{made[0].href, made[2].href}));
    }

    // The ctag: unchanged, one PROPFIND of depth 0 and nothing more; changed,
    // every card with its etag (by sync-collection where the server has it).
    void changesByCtag() {
        const QString url = server_->book("tagged");
        auto client = Connect(url);
        std::string etag;
        STATUS_OK(client->put(nv::dav::NewCardHref(url.toStdString(), "a"), Card("a", "Neri"), "",
                              &etag));
        nv::dav::CollectionState state;
        STATUS_OK(client->state(url.toStdString(), &state));
        QVERIFY(state.addressBook && !state.ctag.empty());

        auto remote = Open(url);
        RemoteChanges c;
        const int start = server_->requests().size();
        STATUS_OK(remote->changes("ctag:" + state.ctag, &c));
        QVERIFY(!c.full && c.changed.empty());
        QCOMPARE(server_->requests().mid(start),
                 QStringList{"PROPFIND " + QString::fromStdString(Path(url))});

        STATUS_OK(client->put(nv::dav::NewCardHref(url.toStdString(), "b"), Card("b", "Gialli"), "",
                              &etag));
        STATUS_OK(remote->changes("ctag:" + state.ctag, &c));
        QVERIFY(c.full);
        QCOMPARE(c.changed.size(), std::size_t(2));
        // The listing the ctag way, where a server has no sync-collection.
        std::vector<nv::dav::Entry> listed;
        STATUS_OK(client->list(url.toStdString(), &listed));
        QCOMPARE(listed.size(), std::size_t(2));
        QVERIFY(std::any_of(listed.begin(), listed.end(),
                            [&](const nv::dav::Entry& l) { return l.etag == etag; }));
    }

    // Writes only at the etag last seen: a stale etag, or a create where a
    // card is, is a conflict and leaves the card as it was.
    void conditionalWrites() {
        const QString url = server_->book("writes");
        auto remote = Open(url);
        RemoteEntry first;
        STATUS_OK(remote->create("urn:uuid:w1", Card("urn:uuid:w1", "Verdi"), &first));
        QVERIFY(!first.etag.empty());

        RemoteEntry again;
        RemoteStatus s = remote->create("urn:uuid:w1", Card("urn:uuid:w1", "Other"), &again);
        QCOMPARE(s.code, RemoteStatus::Conflict);

        std::string second;
        STATUS_OK(remote->update(first, Card("urn:uuid:w1", "Verdi Two"), &second));
        QVERIFY(second != first.etag);
        std::string unused;
        s = remote->update(first, Card("urn:uuid:w1", "Stale"), &unused);
        QCOMPARE(s.code, RemoteStatus::Conflict);
        QVERIFY2(s.message.find(server_->url().toStdString()) != std::string::npos,
                 s.message.c_str());
        s = remote->remove(first);
        QCOMPARE(s.code, RemoteStatus::Conflict);

        std::vector<RemoteCard> cards;
        STATUS_OK(remote->get({first.href}, &cards));
        QCOMPARE(cards.size(), std::size_t(1));
        QVERIFY(cards[0].text.find("FN:Verdi Two\r\n") != std::string::npos);
        QCOMPARE(cards[0].etag, second);

        const RemoteEntry current{first.href, second};
        STATUS_OK(remote->remove(current));
        STATUS_OK(remote->get({first.href}, &cards));
        QVERIFY(cards.empty());
        QCOMPARE(remote->remove(current).code, RemoteStatus::NotFound);
    }

    // Cards come back byte for byte as the server keeps them, fields we have
    // no column for and line ends included, over more than one batch.
    void cardsReadAsStored() {
        const QString url = server_->book("stored");
        auto remote = Open(url);
        const std::string full =
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:urn:uuid:full-1\r\nFN:Ada Rossi\r\n"
            "N:Rossi;Ada;;;\r\nADR;TYPE=HOME:;;Via Roma 1;Torino;;10100;Italia\r\n"
            "BDAY:1980-01-02\r\nNOTE:first line\\nsecond line\\, with a comma\r\n"
            "TEL;TYPE=WORK:011 555 0199\r\nX-NICKNAME-OF-OURS;X-P=1:Adina\r\n"
            "PHOTO;ENCODING=b;TYPE=PNG:iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAA\r\n"
            " DUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==\r\nEND:VCARD\r\n";
        std::vector<std::string> hrefs;
        RemoteEntry e;
        STATUS_OK(remote->create("urn:uuid:full-1", full, &e));
        hrefs.push_back(e.href);
        for (int i = 0; i < 230; ++i) {
            const std::string uid = "many-" + std::to_string(i);
            STATUS_OK(remote->create(uid, Card(uid, "Person " + std::to_string(i)), &e));
            hrefs.push_back(e.href);
        }
        std::vector<RemoteCard> cards;
        STATUS_OK(remote->get(hrefs, &cards));
        QCOMPARE(cards.size(), hrefs.size());
        for (const RemoteCard& card : cards) {
            const QString name = QString::fromStdString(card.href).section('/', -1);
            QFile stored(server_->folder() + "/collections/collection-root/ada/stored/" + name);
            QVERIFY2(stored.open(QIODevice::ReadOnly), qPrintable(stored.fileName()));
            QCOMPARE(QByteArray::fromStdString(card.text), stored.readAll());
        }
        const auto it = std::find_if(cards.begin(), cards.end(),
                                     [&](const RemoteCard& c) { return c.href == hrefs[0]; });
        for (const char* kept : {"ADR;TYPE=HOME", "BDAY:", "NOTE:", "PHOTO;", "X-NICKNAME-OF-OURS"})
            QVERIFY2(it->text.find(kept) != std::string::npos, kept);
    }

    void refusedPassword() {
        const QString url = server_->url() + "/ada/work/";
        CardDavOptions o;
        o.url = url.toStdString();
        o.user = Radicale::kUser;
        o.password = "not-the-password";
        RemoteStatus s;
        QVERIFY(!OpenCardDav(o, &s));
        QCOMPARE(s.code, RemoteStatus::Refused);
        QVERIFY2(s.message.find(server_->url().toStdString()) != std::string::npos,
                 s.message.c_str());
        QVERIFY(s.message.find("password") != std::string::npos);
        QVERIFY(s.message.find("not-the-password") == std::string::npos);
    }

    // A self-signed certificate is refused unless trusted, and then only for
    // the name it was made for.
    void certificates() {
        Radicale tls(true);
        QVERIFY2(tls.ok(), qPrintable(tls.error()));
        QVERIFY(tls.url().startsWith("https://"));
        QVERIFY(!tls.book("work").isEmpty());
        std::vector<nv::dav::AddressBook> books;

        DavStatus s = Connect(tls.url())->discover(&books);
        QCOMPARE(s.code, DavStatus::Refused);
        QVERIFY2(s.message.find("certificate of " + tls.url().toStdString()) != std::string::npos,
                 s.message.c_str());

        ClientOptions trusted = Login();
        trusted.caFile = tls.certificate().toStdString();
        STATUS_OK(Connect(tls.url(), trusted)->discover(&books));
        QCOMPARE(books.size(), std::size_t(1));

        QString byName = tls.url();
        byName.replace("127.0.0.1", "localhost");
        s = Connect(byName, trusted)->discover(&books);
        QCOMPARE(s.code, DavStatus::Refused);
        QVERIFY2(s.message.find("localhost") != std::string::npos, s.message.c_str());
    }

    // vdirsyncer brings our cards into a folder that khard lists; a card
    // made with khard there goes back through vdirsyncer and reaches us.
    void vdirsyncerAndKhard() {
        const QString url = server_->book("shared", "Shared");
        auto remote = Open(url);
        RemoteChanges c;
        STATUS_OK(remote->changes("", &c));
        RemoteEntry e;
        STATUS_OK(remote->create("urn:uuid:ours-1", Card("urn:uuid:ours-1", "Ada Rossi"), &e));
        STATUS_OK(remote->create("urn:uuid:ours-2", Card("urn:uuid:ours-2", "Bruno Neri"), &e));

        nv::test::OtherClients others(*server_, "shared");
        QString out;
        QVERIFY2(others.sync(&out), qPrintable(out));
        QVERIFY2(others.khard({"list", "--parsable"}, &out), qPrintable(out));
        QVERIFY2(out.contains("Ada Rossi") && out.contains("Bruno Neri"), qPrintable(out));

        QVERIFY2(others.khardNew("Carla", "Bruni", "carla@example.org", &out), qPrintable(out));
        QVERIFY2(others.sync(&out), qPrintable(out));

        const std::string token = c.token;
        STATUS_OK(remote->changes(token, &c));
        QVERIFY(!c.full);
        std::vector<std::string> hrefs;
        for (const auto& entry : c.changed) hrefs.push_back(entry.href);
        std::vector<RemoteCard> cards;
        STATUS_OK(remote->get(hrefs, &cards));
        const auto carla = std::find_if(cards.begin(), cards.end(), [](const RemoteCard& card) {
            return card.text.find("carla@example.org") != std::string::npos;
        });
        QVERIFY2(carla != cards.end(), "khard's card did not come back");
        QVERIFY(carla->text.find("Bruni") != std::string::npos);
    }

    // What Radicale never does, from a small server that does it: a redirect
    // to another server (followed without the login), a PUT answered without
    // an ETag (asked for), an answer with a document type declaring an entity
    // on a local file (not read), and a Digest login.
    void misbehavingServer() {
        QTemporaryDir dir;
        const QString log = dir.path() + "/second.log";
        QProcess stub;
        stub.start("/usr/bin/python3", {NV_DAVSTUB, Radicale::kUser, Radicale::kPassword, log});
        QVERIFY(stub.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(stub.canReadLine(), 30000);
        const QStringList ports = QString::fromUtf8(stub.readLine()).split(' ');
        QCOMPARE(ports.size(), 2);
        const QString first = "http://127.0.0.1:" + ports[0].trimmed();
        const QString second = "http://127.0.0.1:" + ports[1].trimmed();

        std::vector<nv::dav::AddressBook> books;
        auto client = Connect(first + "/");
        DavStatus s = client->discover(&books);
        QCOMPARE(s.code, DavStatus::Refused);
        QVERIFY2(s.message.find(second.toStdString()) != std::string::npos, s.message.c_str());
        QFile seen(log);
        QVERIFY(seen.open(QIODevice::ReadOnly));
        const QByteArray logins = seen.readAll();
        QVERIFY2(logins.startsWith("none\n") && !logins.contains("login"), logins.constData());

        std::string etag;
        STATUS_OK(client->put("/noetag/a.vcf", Card("a", "Neri"), "", &etag));
        QCOMPARE(etag, std::string("\"stub-etag\""));

        nv::dav::CollectionState state;
        s = client->state("/entity/", &state);
        QCOMPARE(s.code, DavStatus::Failed);
        QVERIFY2(s.message.find("could not be read") != std::string::npos, s.message.c_str());
        QVERIFY(state.name.empty());

        // Digest: the first request's Basic login is refused with a Digest
        // challenge, and from then on the login is Digest, sent with each
        // request without another refusal.
        QVERIFY(QFile::remove(log));
        auto digest = Connect(first + "/digest/book/");
        STATUS_OK(digest->discover(&books));
        QCOMPARE(books.size(), std::size_t(1));
        QCOMPARE(books[0].name, std::string("Behind Digest"));
        STATUS_OK(digest->state("/digest/book/", &state));
        QVERIFY(state.addressBook);
        seen.close();
        QVERIFY(seen.open(QIODevice::ReadOnly));
        const QByteArray refusals = seen.readAll();
        QCOMPARE(refusals, QByteArray("basic\n"));
        auto wrong = Connect(first + "/digest/book/", Login("not-the-password"));
        s = wrong->discover(&books);
        QCOMPARE(s.code, DavStatus::Refused);

        stub.closeWriteChannel();
        QVERIFY(stub.waitForFinished(30000));
    }

private:
    std::unique_ptr<Radicale> server_;
};

QTEST_GUILESS_MAIN(TestClient)
#include "tst_client.moc"
