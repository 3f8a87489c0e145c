// The engine's alias file and the engine object: parsing good and bad
// files, editing and saving them, where the file is looked for, and how
// the engine hands an alias's parameters to its driver.
#include "aliasconfig.h"
#include "engine/engine.h"
#include "fixtures/tempdb.h"

#include <QtTest>

#include <sys/stat.h>

#include <cstdlib>

using namespace nv::engine;

namespace {

// "name|DRIVER|param;param" per alias, for comparisons.
QStringList Listing(const AliasConfig& cfg) {
    // The aliases and their parameters keep the order of the config, so a comparison checks the
    // order too. An alias without parameters still ends in the second bar, as in "b|SQLITE|".
    QStringList out;
    for (const AliasInfo& a : cfg.aliases()) {
        QStringList params;
        for (const std::string& p : a.params) params << QString::fromStdString(p);
        out << QString::fromStdString(a.name + "|" + a.driverType + "|") + params.join(";");
    }
    return out;
}

// A driver that records what the engine handed it and refuses the open.
struct Recorded {
    ParamList params;
    std::string password;
    int opens = 0;
};

class RecordingDriver : public Driver {
public:
    RecordingDriver(std::string type, Recorded* rec) : type_(std::move(type)), rec_(rec) {}
    std::string type() const override { return type_; }
    Status open(const ParamList& params, const std::string& password,
                std::unique_ptr<Database>*) override {
        rec_->params = params;
        rec_->password = password;
        ++rec_->opens;
        // The refusal doubles as a marker: a test that gets InvalidPassword back knows that the
        // engine reached this driver and passed its answer on.
        return Status::Error(code::InvalidPassword, "recorded");
    }

private:
    std::string type_;
    // Not owned. The test keeps the record on its stack while the engine owns the driver, so no
    // open may follow once the record is gone.
    Recorded* rec_;
};

// Sets an environment variable for the scope, then puts the old value back.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : name_(name) {
        // The old value is copied into old_ before the variable is changed, because the pointer
        // from getenv may no longer hold after setenv or unsetenv. A null value means that the
        // variable is to be absent in the scope.
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (old) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // A variable that was absent is removed again, not set to an empty string, since code that
    // reads the environment can tell the two apart.
    ~EnvGuard() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must live as long as the guard; the tests pass string
    // literals.
    const char* name_;
    std::string old_;
    bool had_ = false;
};

}  // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data fills the table for the
// slot of the same name without the ending, which then runs once per row and reads its columns
// with QFETCH.
class TestAliasConfig : public QObject {
    Q_OBJECT

private slots:
    void goodFiles_data();
    void goodFiles();
    void badFiles_data();
    void badFiles();
    void passwordLineSaysWhy();
    void missingFileMeansNoAliases();
    void hostileFilesAreRefused_data();
    void hostileFilesAreRefused();
    void unknownDriverTakesAnyKey();
    void relativePathIsTakenFromTheAliasFolder();
    void paramLookup();
    void editKeepsCommentsAndSavesPrivately();
    void editRefusals();
    void configPath();
    void engineDescribesAndDispatches();
    void engineRefusals();
    void engineOpensSqliteAlias();
};

void TestAliasConfig::goodFiles_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("aliases");
    QTest::newRow("empty") << QByteArray("") << QStringList();
    QTest::newRow("comments only")
        << QByteArray("# nothing here\n\n   # still nothing\n") << QStringList();
    QTest::newRow("one alias") << QByteArray("[nvo]\nDRIVER=SQLITE\nPATH=/tmp/a.db\n")
                               << QStringList{"nvo|SQLITE|PATH=/tmp/a.db"};
    QTest::newRow("blanks trimmed, names with blanks")
        << QByteArray(
               "  [ office ]  \n  DRIVER = POSTGRESQL \nUSER NAME =  SYSDBA  \n"
               "SERVER NAME=db.example.org\n")
        << QStringList{"office|POSTGRESQL|USER NAME=SYSDBA;SERVER NAME=db.example.org"};
    QTest::newRow("comments, blanks, two aliases")
        << QByteArray(
               "# aliases\n\n[a]\n# the driver\nDRIVER=SQLITE\n\nPATH=/x=y\n[b]\nDRIVER=SQLITE\n")
        << QStringList{"a|SQLITE|PATH=/x=y", "b|SQLITE|"};
    QTest::newRow("CRLF and BOM") << QByteArray("\xEF\xBB\xBF[nvo]\r\nDRIVER=SQLITE\r\nPATH=/p\r\n")
                                  << QStringList{"nvo|SQLITE|PATH=/p"};
    QTest::newRow("empty value") << QByteArray("[nvo]\nDRIVER=SQLITE\nBUSY TIMEOUT=\n")
                                 << QStringList{"nvo|SQLITE|BUSY TIMEOUT="};
}

void TestAliasConfig::goodFiles() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, aliases);
    AliasConfig cfg;
    // Parse takes the text from memory; "engine.ini" is just the name it is given for the text,
    // and no such file has to exist.
    Status s = AliasConfig::Parse(text.toStdString(), "engine.ini", &cfg);
    QVERIFY2(s.ok(), s.toString().c_str());
    QCOMPARE(Listing(cfg), aliases);
}

void TestAliasConfig::badFiles_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("line");
    QTest::newRow("no equals sign")
        << QByteArray("[a]\nDRIVER=SQLITE\nPATH /x\n") << int(code::ConfigError) << 3;
    QTest::newRow("before first section")
        << QByteArray("# c\nDRIVER=SQLITE\n[a]\nDRIVER=SQLITE\n") << int(code::ConfigError) << 2;
    QTest::newRow("unterminated bracket")
        << QByteArray("[a]\nDRIVER=SQLITE\n\n[b\nDRIVER=SQLITE\n") << int(code::ConfigError) << 4;
    QTest::newRow("text after bracket")
        << QByteArray("[a] extra\nDRIVER=SQLITE\n") << int(code::ConfigError) << 1;
    QTest::newRow("empty alias name")
        << QByteArray("[ ]\nDRIVER=SQLITE\n") << int(code::ConfigError) << 1;
    QTest::newRow("duplicate alias, other case")
        << QByteArray("[nvo]\nDRIVER=SQLITE\n[NVO]\nDRIVER=SQLITE\n") << int(code::ConfigError)
        << 3;
    QTest::newRow("no name before equals")
        << QByteArray("[a]\nDRIVER=SQLITE\n=x\n") << int(code::ConfigError) << 3;
    QTest::newRow("no driver") << QByteArray("[a]\nDRIVER=SQLITE\n\n[b]\nPATH=/x\n")
                               << int(code::ConfigError) << 4;
    QTest::newRow("two drivers") << QByteArray("[a]\nDRIVER=SQLITE\nDRIVER=POSTGRESQL\n")
                                 << int(code::ConfigError) << 3;
    QTest::newRow("password")
        << QByteArray("[a]\nDRIVER=POSTGRESQL\nUSER NAME=SYSDBA\nPASSWORD=masterkey\n")
        << int(code::ConfigError) << 4;
    QTest::newRow("password, lower case, blanks")
        << QByteArray("[a]\nDRIVER=SQLITE\n  password =\n") << int(code::ConfigError) << 3;
    QTest::newRow("password before any section")
        << QByteArray("PASSWORD=x\n[a]\nDRIVER=SQLITE\n") << int(code::ConfigError) << 1;
    QTest::newRow("NUL byte") << QByteArray("[a]\nDRIVER=SQLITE\0junk\nPATH=/a.db\n", 34)
                              << int(code::ConfigError) << 2;
    QTest::newRow("NUL byte cutting a path")
        << QByteArray("[a]\nDRIVER=SQLITE\nPATH=/a.db\0.bak\n", 34) << int(code::ConfigError) << 3;
    QTest::newRow("second PATH") << QByteArray("[a]\nDRIVER=SQLITE\nPATH=/a.db\npath = /b.db\n")
                                 << int(code::ConfigError) << 4;
    QTest::newRow("unknown key of a known driver")
        << QByteArray("[a]\nSERVER_NAME=db\nDRIVER=POSTGRESQL\nDATABASE NAME=x\n")
        << int(code::ConfigError) << 2;
    QTest::newRow("a key of another driver")
        << QByteArray("[a]\nDRIVER=SQLITE\nPATH=/a.db\nPORT=5432\n") << int(code::ConfigError) << 4;
}

void TestAliasConfig::badFiles() {
    QFETCH(QByteArray, text);
    QFETCH(int, code);
    QFETCH(int, line);
    nv::test::TempDb tmp;
    // These texts go through a real file and Load, unlike the good ones, so that the message can
    // be checked for the full path.
    tmp.WriteConfig(text.toStdString());
    AliasConfig cfg;
    Status s = AliasConfig::Load(tmp.ConfigPath(), &cfg);
    QCOMPARE(int(s.code()), code);
    const std::string context = s.entries().front().context;
    const std::string where = tmp.ConfigPath() + ", line " + std::to_string(line) + ": ";
    // rfind with position 0 is a test for a prefix. The size check asks for some text after the
    // colon, whatever its wording.
    QVERIFY2(context.rfind(where, 0) == 0 && context.size() > where.size(), context.c_str());
    // The engine will not start on such a file, and says why.
    std::unique_ptr<Engine> engine;
    QCOMPARE(int(Engine::StartWithConfig(tmp.ConfigPath(), &engine).code()), code);
    QVERIFY(!engine);
}

// A PASSWORD line is refused as a bad line of the file (naming it and the
// line), with the reason as the next entry of the error stack.
void TestAliasConfig::passwordLineSaysWhy() {
    nv::test::TempDb tmp;
    tmp.WriteConfig("[nvo]\nDRIVER=SQLITE\nPassword = masterkey\n");
    AliasConfig cfg;
    const Status s = AliasConfig::Load(tmp.ConfigPath(), &cfg);
    QCOMPARE(int(s.code()), int(code::ConfigError));
    // Entry 0 says where the bad line is and has the general code ConfigError; entry 1 has the
    // specific code PasswordInConfig.
    QCOMPARE(s.entries().size(), std::size_t(2));
    QCOMPARE(s.entries()[0].context, tmp.ConfigPath() + ", line 3: a PASSWORD line");
    QCOMPARE(int(s.entries()[1].code), int(code::PasswordInConfig));
    // The value of the refused line must not turn up in the error text, which may be shown or
    // logged.
    QVERIFY(s.toString().find("masterkey") == std::string::npos);
}

void TestAliasConfig::missingFileMeansNoAliases() {
    nv::test::TempDb tmp;
    AliasConfig cfg;
    // Only a file that is absent counts as an empty configuration; something that is there but
    // cannot be read as a file is an error, as the folder below shows.
    QVERIFY(AliasConfig::Load(tmp.Dir() + "/none.ini", &cfg).ok());
    QVERIFY(cfg.aliases().empty());
    QCOMPARE(AliasConfig::Load(tmp.Dir(), &cfg).code(), code::ConfigError);  // a folder
}

void TestAliasConfig::hostileFilesAreRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");  // empty: read as usual
    QTest::newRow("larger than 1 MiB") << "huge"
                                       << "larger than 1048576 bytes";
    QTest::newRow("endless device") << "/dev/zero"
                                    << "not a regular file";
    QTest::newRow("FIFO without a writer") << "fifo"
                                           << "not a regular file";
    QTest::newRow("folder") << "folder"
                            << "not a regular file";
    QTest::newRow("symlink to a good file") << "symlink"
                                            << "";
}

void TestAliasConfig::hostileFilesAreRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    nv::test::TempDb tmp;
    std::string path = tmp.Dir() + "/engine.ini";
    if (kind == "huge") {
        std::string text = "[nvo]\nDRIVER=SQLITE\nPATH=/a.db\n";
        text += std::string(1 << 20, '#') + "\n";
        tmp.WriteConfig(text);
    } else if (kind == "/dev/zero") {
        path = "/dev/zero";
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(QString::fromStdString(path)));
    } else {
        tmp.WriteConfig("[nvo]\nDRIVER=SQLITE\nPATH=/a.db\n");
        path = tmp.Dir() + "/link.ini";
        QVERIFY(QFile::link("engine.ini", QString::fromStdString(path)));
    }
    AliasConfig cfg;
    const Status s = AliasConfig::Load(path, &cfg);
    if (problem.isEmpty()) {
        QVERIFY2(s.ok(), s.toString().c_str());
        QCOMPARE(Listing(cfg), QStringList{"nvo|SQLITE|PATH=/a.db"});
        return;
    }
    QCOMPARE(s.code(), code::ConfigError);
    QCOMPARE(QString::fromStdString(s.entries().front().context),
             QString::fromStdString(path) + ": " + problem);
}

void TestAliasConfig::unknownDriverTakesAnyKey() {
    AliasConfig cfg;
    QVERIFY(AliasConfig::Parse("[t]\nDRIVER=FAILING\nTARGET=nvo\nANYTHING=1\n", "f", &cfg).ok());
    QVERIFY(cfg.add("u", {"DRIVER=OTHER", "WHATEVER=x"}, false).ok());
    QCOMPARE(cfg.add("v", {"DRIVER=SQLITE", "PATH=/v.db", "PATH=/w.db"}, false).code(),
             code::InvalidParameter);
}

void TestAliasConfig::relativePathIsTakenFromTheAliasFolder() {
    nv::test::TempDb tmp;
    QVERIFY(QDir().mkdir(QString::fromStdString(tmp.Dir() + "/data")));
    tmp.WriteConfig(
        "[nvo]\nDRIVER=SQLITE\nPATH=data/book.db\n[abs]\nDRIVER=SQLITE\nPATH=/srv/book.db\n"
        "[t]\nDRIVER=FAILING\nTARGET=nvo\n");
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent("/"));  // not the alias file's folder
    AliasConfig cfg;
    const Status s = AliasConfig::Load(tmp.ConfigPath(), &cfg);
    QVERIFY(QDir::setCurrent(cwd));
    QVERIFY2(s.ok(), s.toString().c_str());
    QCOMPARE(Listing(cfg),
             (QStringList{QString::fromStdString("nvo|SQLITE|PATH=" + tmp.Dir() + "/data/book.db"),
                          "abs|SQLITE|PATH=/srv/book.db", "t|FAILING|TARGET=nvo"}));
    // The file keeps what was written in it.
    QVERIFY(cfg.text().find("PATH=data/book.db\n") != std::string::npos);
}

void TestAliasConfig::paramLookup() {
    // The list holds the awkward cases: blanks around the equals sign, a second equals sign in a
    // value, a key given twice in different case, and an empty value. For the repeated key the
    // first line wins.
    const ParamList p{"USER NAME = SYSDBA", "PATH=/a=b", "path=/second", "EMPTY="};
    QCOMPARE(ParamValue(p, "user name"), std::string("SYSDBA"));
    QCOMPARE(ParamValue(p, "PATH"), std::string("/a=b"));
    // ParamValue gives an empty string both for EMPTY and for the absent SERVER NAME; HasParam is
    // what tells them apart.
    QVERIFY(HasParam(p, "Empty"));
    QCOMPARE(ParamValue(p, "EMPTY"), std::string());
    // The whole key must match; the beginning of "USER NAME" is not enough.
    QVERIFY(!HasParam(p, "USER"));
    QCOMPARE(ParamValue(p, "SERVER NAME"), std::string());
}

void TestAliasConfig::editKeepsCommentsAndSavesPrivately() {
    nv::test::TempDb tmp;
    AliasConfig cfg;
    QVERIFY(
        AliasConfig::Parse(
            "# mine\n[nvo]\n# keep me\nDRIVER=SQLITE\nPATH=/a\n[old]\nDRIVER=SQLITE\n", "f", &cfg)
            .ok());
    QVERIFY(cfg.add("office", {"DRIVER=POSTGRESQL", " USER NAME = SYSDBA "}, false).ok());
    QVERIFY(cfg.remove("OLD").ok());
    QVERIFY(cfg.add("NVO", {"DRIVER=SQLITE", "PATH=/b"}, true).ok());
    const std::string path = tmp.Dir() + "/new/folder/engine.ini";
    QVERIFY(cfg.save(path).ok());

    AliasConfig back;
    QVERIFY(AliasConfig::Load(path, &back).ok());
    QCOMPARE(Listing(back),
             (QStringList{"NVO|SQLITE|PATH=/b", "office|POSTGRESQL|USER NAME=SYSDBA"}));
    QVERIFY(back.text().rfind("# mine\n", 0) == 0);
    struct stat st {};
    QCOMPARE(::stat(path.c_str(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(::stat((tmp.Dir() + "/new/folder").c_str(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
}

void TestAliasConfig::editRefusals() {
    AliasConfig cfg;
    QVERIFY(cfg.add("nvo", {"DRIVER=SQLITE"}, false).ok());
    QCOMPARE(cfg.add("Nvo", {"DRIVER=SQLITE"}, false).code(), code::AliasExists);
    QCOMPARE(cfg.add("x", {"DRIVER=SQLITE", "Password=secret"}, false).code(),
             code::PasswordInConfig);
    QCOMPARE(cfg.add("x", {"PATH=/a"}, false).code(), code::MissingParameter);
    QCOMPARE(cfg.add("x", {"DRIVER=SQLITE", "PATH"}, false).code(), code::InvalidParameter);
    QCOMPARE(cfg.add("x", {"DRIVER=SQLITE", "PATH=/a\n[evil]"}, false).code(),
             code::InvalidParameter);
    QCOMPARE(cfg.add("x]", {"DRIVER=SQLITE"}, false).code(), code::InvalidParameter);
    QCOMPARE(cfg.remove("none").code(), code::UnknownAlias);
    QCOMPARE(Listing(cfg), QStringList{"nvo|SQLITE|"});
}

void TestAliasConfig::configPath() {
    {
        // The engine's own variable wins even though XDG_CONFIG_HOME is set, and its value is the
        // path of the file itself, not of a folder.
        EnvGuard a("NORVELA_ENGINE_CONFIG", "/etc/x/engine.ini");
        EnvGuard b("XDG_CONFIG_HOME", "/xdg");
        QCOMPARE(Engine::ConfigPath(), std::string("/etc/x/engine.ini"));
    }
    {
        EnvGuard a("NORVELA_ENGINE_CONFIG", nullptr);
        EnvGuard b("XDG_CONFIG_HOME", "/xdg");
        QCOMPARE(Engine::ConfigPath(), std::string("/xdg/norvela/engine.ini"));
    }
    {
        // Both variables must be removed explicitly, as the environment of the test run may have
        // them; only then does HOME decide.
        EnvGuard a("NORVELA_ENGINE_CONFIG", nullptr);
        EnvGuard b("XDG_CONFIG_HOME", nullptr);
        EnvGuard c("HOME", "/home/someone");
        QCOMPARE(Engine::ConfigPath(), std::string("/home/someone/.config/norvela/engine.ini"));
    }
}

void TestAliasConfig::engineDescribesAndDispatches() {
    nv::test::TempDb tmp;
    tmp.WriteConfig("[nvo]\nDRIVER=recorder\nUSER NAME=SYSDBA\nSERVER NAME=db\n");
    std::unique_ptr<Engine> engine;
    QVERIFY(Engine::Start(&engine).ok());  // finds the file through the environment
    Recorded rec;
    // The alias file writes the type as "recorder" and the driver calls itself "RECORDER"; the
    // open below works only if the lookup ignores case.
    engine->registerDriver(std::make_unique<RecordingDriver>("RECORDER", &rec));

    AliasInfo info;
    QVERIFY(engine->describeAlias("NVO", &info).ok());
    QCOMPARE(info.name, std::string("nvo"));
    QCOMPARE(info.driverType, std::string("recorder"));
    // The DRIVER line is given as driverType and is not repeated among the parameters.
    QCOMPARE(info.params, (ParamList{"USER NAME=SYSDBA", "SERVER NAME=db"}));

    // The driver gets the caller's lines and the password as given.
    std::unique_ptr<Database> db;
    // The alias itself says SYSDBA. The driver must see GUEST only, so the engine may not merge
    // the alias's lines into those of the caller.
    Status s = engine->openDatabase("nvo", {"USER NAME=GUEST", "SERVER NAME=db"}, "pw", &db);
    QCOMPARE(s.code(), code::InvalidPassword);
    QCOMPARE(rec.params, (ParamList{"USER NAME=GUEST", "SERVER NAME=db"}));
    QCOMPARE(rec.password, std::string("pw"));

    // A driver registered again under its type takes the old one's place.
    Recorded second;
    engine->registerDriver(std::make_unique<RecordingDriver>("Recorder", &second));
    engine->openDatabase("nvo", info.params, "", &db);
    // The first driver's count stays at 1 from the earlier open, which shows that the last open
    // went to the new driver alone.
    QCOMPARE(rec.opens, 1);
    QCOMPARE(second.opens, 1);
}

void TestAliasConfig::engineRefusals() {
    nv::test::TempDb tmp;
    tmp.WriteConfig("[nodriver]\nDRIVER=NOSUCH\n");
    std::unique_ptr<Engine> engine;
    // The unknown driver type does not keep the engine from starting; it is reported when the
    // alias is opened.
    QVERIFY(Engine::StartWithConfig(tmp.ConfigPath(), &engine).ok());
    AliasInfo info;
    Status s = engine->describeAlias("DBDEMOS", &info);
    QCOMPARE(s.code(), code::UnknownAlias);
    QCOMPARE(s.entries().front().context, std::string("DBDEMOS"));
    std::unique_ptr<Database> db;
    QCOMPARE(engine->openDatabase("DBDEMOS", {}, "", &db).code(), code::UnknownAlias);
    s = engine->openDatabase("nodriver", {}, "", &db);
    QCOMPARE(s.code(), code::UnknownDriver);
    // The context names what was not found: the alias in the refusals above, the driver type here.
    QCOMPARE(s.entries().front().context, std::string("NOSUCH"));
    QVERIFY(!db);
}

void TestAliasConfig::engineOpensSqliteAlias() {
    nv::test::TempDb tmp;
    tmp.CreateContacts({{"Ada", "Rossi"}});
    tmp.WriteDefaultAlias("OPEN MODE=READ ONLY\n");
    std::unique_ptr<Engine> engine;
    QVERIFY(Engine::StartWithConfig(tmp.ConfigPath(), &engine).ok());
    AliasInfo info;
    QVERIFY(engine->describeAlias("nvo", &info).ok());
    QCOMPARE(info.driverType, std::string("SQLITE"));
    // The caller's lines decide: here the read-only mode is left out.
    ParamList params{"PATH=" + tmp.DbPath()};
    std::unique_ptr<Database> db;
    QVERIFY(engine->openDatabase("nvo", params, "", &db).ok());
    std::unique_ptr<Cursor> c;
    QVERIFY(db->openTable("TBLNORVELA", OpenMode::ReadWrite, {}, &c).ok());
    // This time the lines come from describeAlias and include OPEN MODE=READ ONLY. The same
    // read-write request for the table must now fail.
    QVERIFY(engine->openDatabase("nvo", info.params, "", &db).ok());
    QCOMPARE(db->openTable("TBLNORVELA", OpenMode::ReadWrite, {}, &c).code(), code::TableReadOnly);
}

// This main makes a QCoreApplication, which is enough as no test here opens a window.
QTEST_GUILESS_MAIN(TestAliasConfig)
#include "tst_aliasconfig.moc"
