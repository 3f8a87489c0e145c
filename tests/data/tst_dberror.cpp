// The wording of engine errors and the component prefix of the data layer's
// own errors.
#include "core/component.h"
#include "data/dberror.h"
#include "engine/codes.h"

#include <QtTest>

using nv::engine::Status;
namespace code = nv::engine::code;

// Checks the wording of data-layer errors and the address they report as their origin.
// EngineErrorText is fed Status values from a table, together with a flag telling whether the
// engine has started; Check, DatabaseError and DatabaseErrorFmt are made to throw, and the caught
// exception is examined. Declaring Status as a metatype lets Qt Test store it in a data column and
// fetch it again.
Q_DECLARE_METATYPE(nv::engine::Status)

namespace {

class Named : public nv::TComponent {
public:
    Named() : TComponent(nullptr) {}
    const char* ClassName() const override { return "TNamed"; }
};

// Raisers of their own, each through one helper, for the raise site.
__attribute__((noinline)) void RaiseByCheck(const Status& status) { nv::Check(status); }
__attribute__((noinline)) void RaiseByDatabaseError(const std::string& text) {
    nv::DatabaseError(text);
}
__attribute__((noinline)) void RaiseByDatabaseErrorFmt(const std::string& arg) {
    nv::DatabaseErrorFmt("'%s'", arg);
}

// Whether address lies in the code of the small function at start.
bool Inside(const void* address, void (*start)(), std::size_t size = 1024) {
    // C++ offers no way to ask for a function's length, so a fixed span after start is used. The
    // start itself does not count, since a call made by the function lies after its first byte.
    const auto* at = static_cast<const char*>(address);
    const auto* begin = reinterpret_cast<const char*>(start);
    return at > begin && at < begin + size;
}

}  // namespace

class TestDbError : public QObject {
    Q_OBJECT
private slots:
    void engineText_data();
    void engineText();
    void checkRaisesEngineError();
    void prefix();
    void raiseSiteIsTheHelpersCaller();
};

void TestDbError::engineText_data() {
    QTest::addColumn<Status>("status");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("expected");

    const std::string tableNotFound = nv::engine::Describe(code::TableNotFound);
    const std::string recordChanged = nv::engine::Describe(code::RecordChanged);
    QVERIFY(!tableNotFound.empty());

    QTest::newRow("unknown code, no texts")
        << Status::Error(0x001F) << true << "Database engine error $001F";
    QTest::newRow("not started") << Status::Error(code::TableNotFound, "TBLNORVELA") << false
                                 << "An error occurred while attempting to initialize the database "
                                    "engine (error $2202)";
    QTest::newRow("config error while not started")
        << Status::Error(code::ConfigError, "engine.ini, line 3: no '='") << false
        << QString::fromStdString(nv::engine::Describe(code::ConfigError) +
                                  "\nengine.ini, line 3: no '='");
    QTest::newRow("description then context")
        << Status::Error(code::TableNotFound, "TBLNORVELA") << true
        << QString::fromStdString(tableNotFound + "\nTBLNORVELA");
    QTest::newRow("stack entries in order, each text once")
        << Status::Error(code::TableNotFound, "TBLNORVELA")
               .add(code::RecordChanged, "TBLNORVELA")
               .add(code::TableNotFound, "other")
        << true
        << QString::fromStdString(tableNotFound + "\nTBLNORVELA\n" + recordChanged + "\nother");
    QTest::newRow("trimmed of blanks and control characters")
        << Status::Error(0x001F, " \t\r\n  disk said no \n\x01") << true << "disk said no";
    QTest::newRow("blank context left out") << Status::Error(code::TableNotFound, " \n ") << true
                                            << QString::fromStdString(tableNotFound);
    QTest::newRow("native entry: no description of its code")
        << Status::Error(code::KeyViolation, "UNIQUE constraint failed", "2067")
               .add(code::RecordChanged, "row 4", "5")
        << true
        << QString::fromStdString(nv::engine::Describe(code::KeyViolation) +
                                  "\nUNIQUE constraint failed\nrow 4");
    QTest::newRow("general SQL error: contexts only")
        << Status::Error(code::GeneralSql, "relation \"tblnorvela\" does not exist", "42P01")
               .add(code::TableNotFound, "at line 1")
        << true << "relation \"tblnorvela\" does not exist\nat line 1";
    QTest::newRow("general SQL error without texts")
        << Status::Error(code::GeneralSql) << true << "Database engine error $2EC4";
    QTest::newRow("UTF-8 context kept whole")
        << Status::Error(0x001F, "tabella «Contatti» 東京 ") << true << "tabella «Contatti» 東京";
}

void TestDbError::engineText() {
    QFETCH(Status, status);
    QFETCH(bool, started);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(nv::EngineErrorText(status, started)), expected);
}

void TestDbError::checkRaisesEngineError() {
    nv::Check(Status::OK());
    const Status failed = Status::Error(code::RecordLocked, "TBLNORVELA");
    try {
        nv::Check(failed);
        QFAIL("no exception");
    } catch (const nv::EDBEngineError& e) {
        QCOMPARE(QString(e.ClassName()), QString("EDBEngineError"));
        QCOMPARE(e.ErrorCode(), code::RecordLocked);
        QCOMPARE(e.Errors().size(), std::size_t(1));
        // No session has started the engine in this test program.
        QVERIFY(e.Message().find("initialize the database engine (error $2803)") !=
                std::string::npos);
    }
}

void TestDbError::prefix() {
    Named table;
    table.SetName("Table1");
    try {
        nv::DatabaseError("Cannot modify a read-only dataset", &table);
        QFAIL("no exception");
    } catch (const nv::EDatabaseError& e) {
        QCOMPARE(QString::fromStdString(e.Message()),
                 QString("Table1: Cannot modify a read-only dataset"));
        QCOMPARE(QString(e.ClassName()), QString("EDatabaseError"));
    }
    try {
        nv::DatabaseErrorFmt("Cannot connect to database '%s'", "DBnorvela");
        QFAIL("no exception");
    } catch (const nv::EDatabaseError& e) {
        QCOMPARE(QString::fromStdString(e.Message()),
                 QString("Cannot connect to database 'DBnorvela'"));
    }
    Named unnamed;
    QVERIFY_THROWS_EXCEPTION(nv::EDatabaseError, nv::DatabaseError("plain", &unnamed));
}

// The fatal error box names where an error was raised: for the helpers, the
// code that called them, not the helper or the exception's constructor.
void TestDbError::raiseSiteIsTheHelpersCaller() {
    const void* site = nullptr;
    try {
        RaiseByCheck(Status::Error(code::RecordLocked));
    } catch (const nv::EDBEngineError& e) {
        site = e.RaiseAddress();
    }
    // The helper takes an argument, so its pointer is cast to the type Inside expects. It serves
    // only as an address and is not called through that type.
    QVERIFY(Inside(site, reinterpret_cast<void (*)()>(&RaiseByCheck)));
    try {
        RaiseByDatabaseError("plain");
    } catch (const nv::EDatabaseError& e) {
        site = e.RaiseAddress();
    }
    QVERIFY(Inside(site, reinterpret_cast<void (*)()>(&RaiseByDatabaseError)));
    try {
        RaiseByDatabaseErrorFmt("DBnorvela");
    } catch (const nv::EDatabaseError& e) {
        site = e.RaiseAddress();
    }
    QVERIFY(Inside(site, reinterpret_cast<void (*)()>(&RaiseByDatabaseErrorFmt)));
}

QTEST_GUILESS_MAIN(TestDbError)
#include "tst_dberror.moc"
