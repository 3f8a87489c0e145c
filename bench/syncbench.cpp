// The sync benchmark. Ours is the real program run as a process, as a user
// runs it; the floor is vdirsyncer doing the same work between the same
// server and a folder of cards. The server is Radicale, started by the
// test fixture's script on a free port, fresh for each size; books larger
// than a few thousand cards are written into its storage folder directly
// (sending them takes minutes), and their first send is not measured.
#include "syncbench.h"

#include "child.h"
#include "contactgen.h"
#include "measure.h"

#include "dav/client.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace nv::bench {

namespace {

constexpr const char* kUser = "ada";
constexpr int kChanges = 10;
// The largest book filled by sending it; larger ones are written into the
// server's storage.
constexpr long kSentUpTo = 2000;

// The throwaway server's password, made once per run.
const std::string& Password() {
    static const std::string password = FreshPassword();
    return password;
}

std::string Script() { return std::string(NORVELA_SOURCE_DIR) + "/tests/fixtures/radicale.sh"; }

void Write(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::string Run(const std::vector<std::string>& args, long* peakKiB = nullptr,
                double* ns = nullptr) {
    std::string out;
    const std::int64_t start = MonotonicNs();
    if (!RunChild(args, &out, nullptr, true, peakKiB)) {
        std::string cmd;
        for (const std::string& a : args) cmd += a + " ";
        throw std::runtime_error("failed: " + cmd + "\n" + out);
    }
    if (ns) *ns = static_cast<double>(MonotonicNs() - start);
    return out;
}

// A client logged in to a book of the server, and the book's cards listed.
std::unique_ptr<dav::Client> Listed(const std::string& book, std::vector<dav::Entry>* entries,
                                    dav::DavStatus* s) {
    dav::ClientOptions login;
    login.user = kUser;
    login.password = Password();
    auto client = dav::Client::Open(book, login, s);
    if (client) *s = client->list(book, entries);
    return client;
}

// A Radicale server of this size's own, with the books both sides use.
class Server {
public:
    explicit Server(const std::string& dir) : dir_(dir) {
        setenv("RADICALE_USER", kUser, 1);
        setenv("RADICALE_PASSWORD", Password().c_str(), 1);
        std::istringstream out(Run({"/bin/bash", Script(), "start", dir_}));
        std::getline(out, url_);
    }
    ~Server() {
        std::string ignored;
        RunChild({"/bin/bash", Script(), "stop", dir_}, &ignored, nullptr, true);
    }
    std::string book(const std::string& name) {
        std::istringstream out(Run({"/bin/bash", Script(), "book", dir_, name}));
        std::string url;
        std::getline(out, url);
        return url;
    }
    // What the server has logged from its request number `from` on: the
    // requests, and the seconds it took to answer them.
    struct Load {
        long requests = 0;
        double seconds = 0;
    };
    Load since(long from) const {
        std::ifstream log(dir_ + "/log");
        Load load;
        long seen = 0;
        for (std::string line; std::getline(log, line);) {
            if (line.find(" request for '") != std::string::npos && ++seen > from) ++load.requests;
            const std::size_t in = line.find(" in ");
            if (seen > from && line.find(" response status for '") != std::string::npos &&
                in != std::string::npos)
                load.seconds += std::atof(line.c_str() + in + 4);
        }
        return load;
    }
    long requests() const { return since(0).requests; }
    // Puts the cards of a folder into a book as the server stores them,
    // with the server halted: it reads its storage again when it resumes.
    // Filling a large book through the server takes minutes (its time per
    // card grows with the book).
    void fill(const std::string& name, const std::string& cards) {
        const std::string book = dir_ + "/collections/collection-root/" + kUser + "/" + name;
        Run({"/bin/bash", Script(), "halt", dir_});
        for (const auto& e : fs::directory_iterator(cards))
            fs::copy_file(e.path(), book + "/" + e.path().filename().string(),
                          fs::copy_options::overwrite_existing);
        fs::remove_all(book + "/.Radicale.cache");
        Run({"/bin/bash", Script(), "resume", dir_});
        warm(url_ + "/" + kUser + "/" + name + "/");
    }
    // Has the server read every card of a book once, as it would have
    // when they were sent: it keeps what it works out of each in its cache,
    // and the first to read them would pay for that.
    void warm(const std::string& book) {
        dav::DavStatus s;
        std::vector<dav::Entry> entries;
        auto client = Listed(book, &entries, &s);
        for (std::size_t from = 0; s.ok() && from < entries.size(); from += 500) {
            std::vector<std::string> hrefs;
            for (std::size_t i = from; i < std::min(entries.size(), from + 500); ++i)
                hrefs.push_back(entries[i].href);
            std::vector<dav::Card> cards;
            s = client->multiget(book, hrefs, &cards);
        }
        if (!s.ok()) throw std::runtime_error("reading the book filled: " + s.message);
    }

private:
    std::string dir_;
    std::string url_;
};

// norvela-contacts on one SQLite file, its CardDAV password on a
// descriptor that is rewound before each run.
class Ours {
public:
    Ours(const std::string& work, const std::string& name) : config_(work + "/" + name + ".ini") {
        db_ = work + "/" + name + ".db";
        Write(config_, "[nvo]\nDRIVER=SQLITE\nPATH=" + db_ + "\n");
        const std::string pw = work + "/dav-password";
        Write(pw, Password() + "\n");
        fs::permissions(pw, fs::perms::owner_read | fs::perms::owner_write);
        fd_ = ::open(pw.c_str(), O_RDONLY);  // inherited by the runs
        if (fd_ < 0) throw std::runtime_error("cannot open " + pw);
    }
    ~Ours() { ::close(fd_); }
    const std::string& db() const { return db_; }
    void upgrade(bool create) {
        std::vector<std::string> args{NORVELA_ENGINE_PROGRAM, "upgrade"};
        if (create) args.push_back("--create");
        args.push_back("nvo");
        setenv("NORVELA_ENGINE_CONFIG", config_.c_str(), 1);
        Run(args);
        unsetenv("NORVELA_ENGINE_CONFIG");
    }
    double sync(const std::string& book, long* peakKiB) {
        ::lseek(fd_, 0, SEEK_SET);
        double ns = 0;
        Run({NORVELA_CONTACTS_PROGRAM, "--config", config_, "sync", "--user", kUser,
             "--dav-password-fd", std::to_string(fd_), "carddav:" + book},
            peakKiB, &ns);
        return ns;
    }

private:
    std::string config_;
    std::string db_;
    int fd_ = -1;
};

// vdirsyncer between one book and one folder.
class Floor {
public:
    Floor(const std::string& work, const std::string& name, const std::string& book)
        : config_(work + "/" + name + ".conf"), folder_(work + "/" + name) {
        fs::create_directories(folder_);
        const std::string pw = work + "/vdirsyncer-password";
        Write(pw, Password());
        fs::permissions(pw, fs::perms::owner_read | fs::perms::owner_write);
        Write(config_, "[general]\nstatus_path = \"" + work + "/" + name +
                           "-status/\"\n\n[pair bench]\na = \"server\"\nb = \"folder\"\n"
                           "collections = null\nconflict_resolution = \"a wins\"\n\n"
                           "[storage server]\ntype = \"carddav\"\nurl = \"" +
                           book + "\"\nusername = \"" + kUser +
                           "\"\npassword.fetch = [\"command\", \"cat\", \"" + pw +
                           "\"]\n\n[storage folder]\ntype = \"filesystem\"\npath = \"" + folder_ +
                           "\"\nfileext = \".vcf\"\n");
        Run({"/usr/bin/vdirsyncer", "-c", config_, "discover"});
    }
    const std::string& folder() const { return folder_; }
    double sync(long* peakKiB) {
        double ns = 0;
        Run({"/usr/bin/vdirsyncer", "-c", config_, "sync"}, peakKiB, &ns);
        return ns;
    }

private:
    std::string config_;
    std::string folder_;
};

// The value of a card's first property name ("EMAIL"), parameters left out.
std::string ValueOf(const std::string& card, const std::string& name) {
    for (std::size_t at = 0; (at = card.find("\n" + name, at)) != std::string::npos; ++at) {
        const std::size_t colon = card.find(':', at);
        const std::size_t end = card.find('\r', at);
        const char next = card[at + 1 + name.size()];
        if (colon == std::string::npos || end == std::string::npos || colon > end) continue;
        if (next != ':' && next != ';') continue;
        return card.substr(colon + 1, end - colon - 1);
    }
    return {};
}

// SQL text of value, quoted.
std::string Quoted(const std::string& value) {
    std::string out = "'";
    for (char c : value) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Changes kChanges cards of the book behind both programs' backs; the
// family names of their contacts in *families.
void ChangeOnServer(const std::string& book, std::vector<std::string>* families) {
    dav::DavStatus s;
    std::vector<dav::Entry> entries;
    auto client = Listed(book, &entries, &s);
    std::vector<std::string> hrefs;
    for (std::size_t i = 0; i < entries.size() && hrefs.size() < kChanges; ++i)
        hrefs.push_back(entries[i].href);
    std::vector<dav::Card> cards;
    if (s.ok()) s = client->multiget(book, hrefs, &cards);
    for (const dav::Card& card : cards) {
        if (!s.ok()) break;
        const std::string n = ValueOf(card.text, "N");
        if (families) families->push_back(n.substr(0, n.find(';')));
        std::string text = card.text;
        const std::size_t end = text.rfind("END:VCARD");
        text.insert(end, "NOTE:changed on the server\r\n");
        std::string etag;
        s = client->put(card.href, text, card.etag, &etag);
    }
    if (!s.ok()) throw std::runtime_error("changing cards on the server: " + s.message);
}

// Changes kChanges cards of a vdir folder as another program would, none
// of the contacts named in families.
void ChangeInFolder(const std::string& folder, const std::vector<std::string>& families) {
    int changed = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (changed == kChanges) break;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t end = text.rfind("END:VCARD");
        const std::string n = ValueOf(text, "N");
        if (end == std::string::npos ||
            std::find(families.begin(), families.end(), n.substr(0, n.find(';'))) != families.end())
            continue;
        text.insert(end, "NOTE:changed in the folder\r\n");
        Write(entry.path().string(), text);
        ++changed;
    }
}

}  // namespace

double SyncRatioLimit(const Row& row) {
    if (row.against == "vdirsyncer")
        return row.op.rfind("Sync first", 0) == 0 && row.op.find("memory") == std::string::npos
                   ? 1.0
                   : 0;
    if (row.against == "target") return 1.0;
    return 0;
}

std::vector<Row> MeasureSync(long n, const std::string& cacheDir, const std::string& workDir) {
    fs::remove_all(workDir);
    fs::create_directories(workDir);
    Server server(workDir + "/radicale");
    const std::string oursBook = server.book("ours");
    const std::string floorBook = server.book("floor");
    std::vector<Row> rows;
    auto row = [&](const std::string& op, double ours, double other, const char* against) {
        rows.push_back({n, op, ours, other, against});
    };
    const double per = static_cast<double>(n);

    // Sending n: ours from the contact table, vdirsyncer from our export of
    // the same table as a folder of cards. Above kSentUpTo both books are
    // filled with that export directly instead, and nothing is sent.
    Ours sender(workDir, "sender");
    fs::copy_file(EnsureContactDb(cacheDir, n), sender.db());
    sender.upgrade(false);
    Floor floorSender(workDir, "floor-sender", floorBook);
    Run({NORVELA_CONTACTS_PROGRAM, "--config", workDir + "/sender.ini", "export", "--format",
         "vcard", "--split", floorSender.folder() + "/cards"});
    long oursKiB = 0, floorKiB = 0;
    if (n > kSentUpTo) {
        server.fill("ours", floorSender.folder() + "/cards");
        server.fill("floor", floorSender.folder() + "/cards");
    } else {
        for (const auto& e : fs::directory_iterator(floorSender.folder() + "/cards"))
            fs::rename(e.path(), floorSender.folder() / e.path().filename());
        fs::remove(floorSender.folder() + "/cards");
        const double sendOurs = sender.sync(oursBook, &oursKiB);
        const double sendFloor = floorSender.sync(&floorKiB);
        row("Sync first, send", sendOurs / per, sendFloor / per, "vdirsyncer");
        row("Sync first, send memory", oursKiB, floorKiB, "vdirsyncer");
    }

    // Receiving n into an empty table and an empty folder.
    Ours receiver(workDir, "receiver");
    receiver.upgrade(true);
    Floor floorReceiver(workDir, "floor-receiver", floorBook);
    const double receiveOurs = receiver.sync(oursBook, &oursKiB);
    const double receiveFloor = floorReceiver.sync(&floorKiB);
    row("Sync first, receive", receiveOurs / per, receiveFloor / per, "vdirsyncer");
    row("Sync first, receive memory", oursKiB, floorKiB, "vdirsyncer");

    // Nothing changed: the time of a run, the part of it that was the
    // server's (Radicale works the sync token out from every card), and the
    // requests the server saw.
    const long before = server.requests();
    const double idleOurs = receiver.sync(oursBook, &oursKiB);
    const Server::Load idle = server.since(before);
    const double idleFloor = floorReceiver.sync(&floorKiB);
    row("Sync nothing changed", idleOurs, idleFloor, "vdirsyncer");
    row("Sync nothing changed, the server's part", idle.seconds * 1e9, 0, "-");
    row("Sync nothing changed, less the server's part", idleOurs - idle.seconds * 1e9, 50e6,
        "target");
    row("Sync nothing changed requests", static_cast<double>(idle.requests), 2, "target");

    // kChanges on each side.
    // Other contacts than those changed on the server, so that no change
    // is a conflict.
    std::vector<std::string> families;
    ChangeOnServer(oursBook, &families);
    std::string others;
    for (const std::string& f : families) others += (others.empty() ? "" : ", ") + Quoted(f);
    Run({NORVELA_SQLITE3, receiver.db(),
         "UPDATE TBLNORVELA SET EMAIL = 'changed.' || ID || '@example.org' WHERE ID IN (SELECT ID "
         "FROM TBLNORVELA WHERE ifnull(COGNOME, '') NOT IN (" +
             others + ") ORDER BY ID DESC LIMIT " + std::to_string(kChanges) + ")"});
    const double changedOurs = receiver.sync(oursBook, &oursKiB);
    families.clear();
    ChangeOnServer(floorBook, &families);
    ChangeInFolder(floorReceiver.folder(), families);
    const double changedFloor = floorReceiver.sync(&floorKiB);
    row("Sync 10 changes each side", changedOurs, changedFloor, "vdirsyncer");
    fs::remove_all(workDir + "/floor-sender");
    return rows;
}

}  // namespace nv::bench
