// Tests of the demo database generator: the tables, columns and index the
// order-entry module expects, the rows its edge cases need, byte-for-byte
// reproducible output, and no silent overwrite.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

// Runs the generator, whose path the build supplies, as a child process and judges it by exit
// code, file bytes and SQL queries on its output. initTestCase writes one database into a
// temporary folder; the content tests open it read-only, and the repeat and overwrite tests
// compare new files with it byte by byte. It must therefore stay unchanged for the whole run.
const char* const kGenerator = NORVELA_MAKEDEMO;

int RunGenerator(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QString::fromUtf8(kGenerator), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
}

// A file that cannot be opened gives the same empty array as an empty file, so callers comparing
// two results must rule that out.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A read-only connection with a one-column query helper.
class Reader {
public:
    explicit Reader(const QString& path) {
        ok_ = sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr) ==
              SQLITE_OK;
    }
    ~Reader() { sqlite3_close(db_); }
    bool Ok() const { return ok_; }

    // Each row's columns joined by "|" (NULL as "NULL").
    std::vector<std::string> Rows(const std::string& sql) {
        std::vector<std::string> rows;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            rows.push_back(std::string("ERROR: ") + sqlite3_errmsg(db_));
            return rows;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                if (i) row += "|";
                const unsigned char* text = sqlite3_column_text(stmt, i);
                row += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
            rows.push_back(row);
        }
        sqlite3_finalize(stmt);
        return rows;
    }
    std::string One(const std::string& sql) {
        const auto rows = Rows(sql);
        return rows.empty() ? std::string("<no row>") : rows.front();
    }

private:
    sqlite3* db_ = nullptr;
    bool ok_ = false;
};

}  // namespace

class TestDemoDatabase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void columns_data();
    void columns();
    void lineItemIndexIsOnOrderNo();
    void rowsForTheModulesEdgeCases();
    void stringsFitTheirColumns();
    void twoRunsGiveTheSameBytes();
    void refusesToOverwriteUnlessForced();
    void usageErrors();

private:
    // Deletes the folder and everything in it when the test object is destroyed.
    QTemporaryDir dir_;
    QString db_;
};

void TestDemoDatabase::initTestCase() {
    QVERIFY(dir_.isValid());
    db_ = dir_.filePath("dbdemos.db");
    QCOMPARE(RunGenerator({db_}), 0);
}

void TestDemoDatabase::columns_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");  // "Name TYPE", in order

    QTest::newRow("CUSTOMER.DB") << "CUSTOMER.DB"
                                 << QStringList{"CustNo FLOAT",
                                                "Company VARCHAR(30)",
                                                "Addr1 VARCHAR(30)",
                                                "Addr2 VARCHAR(30)",
                                                "City VARCHAR(15)",
                                                "State VARCHAR(20)",
                                                "Zip VARCHAR(10)",
                                                "Country VARCHAR(20)",
                                                "Phone VARCHAR(15)",
                                                "FAX VARCHAR(15)",
                                                "TaxRate FLOAT",
                                                "Contact VARCHAR(20)",
                                                "LastInvoiceDate DATETIME"};
    QTest::newRow("ORDERS.DB") << "ORDERS.DB"
                               << QStringList{"OrderNo FLOAT",
                                              "CustNo FLOAT",
                                              "SaleDate DATETIME",
                                              "ShipDate DATETIME",
                                              "EmpNo INTEGER",
                                              "ShipToContact VARCHAR(20)",
                                              "ShipToAddr1 VARCHAR(30)",
                                              "ShipToAddr2 VARCHAR(30)",
                                              "ShipToCity VARCHAR(15)",
                                              "ShipToState VARCHAR(20)",
                                              "ShipToZip VARCHAR(10)",
                                              "ShipToCountry VARCHAR(20)",
                                              "ShipToPhone VARCHAR(15)",
                                              "ShipVIA VARCHAR(7)",
                                              "PO VARCHAR(15)",
                                              "Terms VARCHAR(6)",
                                              "PaymentMethod VARCHAR(7)",
                                              "ItemsTotal MONEY",
                                              "TaxRate FLOAT",
                                              "Freight MONEY",
                                              "AmountPaid MONEY"};
    QTest::newRow("ITEMS.DB") << "ITEMS.DB"
                              << QStringList{"OrderNo FLOAT", "ItemNo FLOAT", "PartNo FLOAT",
                                             "Qty INTEGER", "Discount FLOAT"};
    QTest::newRow("PARTS.DB") << "PARTS.DB"
                              << QStringList{
                                     "PartNo FLOAT",   "VendorNo FLOAT", "Description VARCHAR(30)",
                                     "OnHand FLOAT",   "OnOrder FLOAT",  "Cost MONEY",
                                     "ListPrice MONEY"};
}

void TestDemoDatabase::columns() {
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    Reader r(db_);
    QVERIFY(r.Ok());
    QCOMPARE(r.One("SELECT name FROM sqlite_schema WHERE type = 'table' AND name = '" +
                   table.toStdString() + "'"),
             table.toStdString());
    QStringList actual;
    for (const std::string& row : r.Rows("SELECT name || ' ' || type FROM pragma_table_info('" +
                                         table.toStdString() + "') ORDER BY cid"))
        actual << QString::fromStdString(row);
    QCOMPARE(actual, columns);
}

// The line items are read through an index on exactly "OrderNo".
void TestDemoDatabase::lineItemIndexIsOnOrderNo() {
    Reader r(db_);
    const auto exact = r.Rows(
        "SELECT il.name FROM pragma_index_list('ITEMS.DB') il "
        "WHERE (SELECT count(*) FROM pragma_index_xinfo(il.name) WHERE key = 1) = 1 "
        "AND (SELECT name FROM pragma_index_xinfo(il.name) WHERE key = 1 AND seqno = 0) = "
        "'OrderNo' "
        "AND (SELECT desc FROM pragma_index_xinfo(il.name) WHERE seqno = 0) = 0");
    QCOMPARE(exact, std::vector<std::string>{"ITEMS_OrderNo"});
}

void TestDemoDatabase::rowsForTheModulesEdgeCases() {
    Reader r(db_);
    const int customers = std::stoi(r.One("SELECT count(*) FROM \"CUSTOMER.DB\""));
    const int parts = std::stoi(r.One("SELECT count(*) FROM \"PARTS.DB\""));
    const int orders = std::stoi(r.One("SELECT count(*) FROM \"ORDERS.DB\""));
    const int items = std::stoi(r.One("SELECT count(*) FROM \"ITEMS.DB\""));
    QVERIFY(customers >= 24 && customers < 100);
    QVERIFY(parts >= 24 && parts < 100);
    QVERIFY(orders >= 200 && orders < 1000);
    QVERIFY(items >= orders);

    // One 25-character company and one 25-character part description, which
    // the 20-character lookups cut.
    QCOMPARE(r.One("SELECT count(*) FROM \"CUSTOMER.DB\" WHERE length(Company) = 25"),
             std::string("1"));
    QCOMPARE(r.One("SELECT count(*) FROM \"PARTS.DB\" WHERE length(Description) = 25"),
             std::string("1"));
    // Exactly one order whose customer does not exist.
    QCOMPARE(r.One("SELECT count(*) FROM \"ORDERS.DB\" o WHERE NOT EXISTS "
                   "(SELECT 1 FROM \"CUSTOMER.DB\" c WHERE c.CustNo = o.CustNo)"),
             std::string("1"));
    // Every line item belongs to an order, and every order has items.
    QCOMPARE(r.One("SELECT count(*) FROM \"ITEMS.DB\" i WHERE NOT EXISTS "
                   "(SELECT 1 FROM \"ORDERS.DB\" o WHERE o.OrderNo = i.OrderNo)"),
             std::string("0"));
    QCOMPARE(r.One("SELECT count(*) FROM \"ORDERS.DB\" o WHERE NOT EXISTS "
                   "(SELECT 1 FROM \"ITEMS.DB\" i WHERE o.OrderNo = i.OrderNo)"),
             std::string("0"));
    // The worked pricing examples stand in the first order.
    QCOMPARE(
        r.Rows("SELECT i.Qty, i.Discount, p.ListPrice FROM \"ITEMS.DB\" i JOIN \"PARTS.DB\" p "
               "ON p.PartNo = i.PartNo WHERE i.OrderNo = (SELECT min(OrderNo) FROM \"ORDERS.DB\") "
               "ORDER BY i.ItemNo"),
        (std::vector<std::string>{"3|12.5|100", "7|5.0|1234.5"}));
    // Dates are ISO text.
    QCOMPARE(r.One("SELECT count(*) FROM \"ORDERS.DB\" WHERE SaleDate IS NULL OR typeof(SaleDate) "
                   "<> 'text' "
                   "OR SaleDate NOT GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9] "
                   "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]'"),
             std::string("0"));
}

void TestDemoDatabase::stringsFitTheirColumns() {
    Reader r(db_);
    std::vector<std::string> tooLong;
    for (const char* table : {"CUSTOMER.DB", "ORDERS.DB", "ITEMS.DB", "PARTS.DB"}) {
        for (const std::string& row :
             r.Rows(std::string("SELECT name, type FROM pragma_table_info('") + table + "')")) {
            const auto bar = row.find('|');
            const std::string name = row.substr(0, bar), type = row.substr(bar + 1);
            if (type.rfind("VARCHAR(", 0) != 0) continue;
            const int width = std::stoi(type.substr(8));
            const std::string longest =
                r.One("SELECT coalesce(max(length(\"" + name + "\")), 0) FROM \"" + table + "\"");
            if (std::stoi(longest) > width) tooLong.push_back(std::string(table) + "." + name);
        }
    }
    QCOMPARE(tooLong, std::vector<std::string>{});
}

void TestDemoDatabase::twoRunsGiveTheSameBytes() {
    const QString second = dir_.filePath("second.db");
    QCOMPARE(RunGenerator({second}), 0);
    const QByteArray a = ReadAll(db_), b = ReadAll(second);
    // Two unreadable files would both come back empty and compare equal.
    QVERIFY(a.size() > 0);
    QVERIFY(a == b);
}

void TestDemoDatabase::refusesToOverwriteUnlessForced() {
    const QString path = dir_.filePath("existing.db");
    {
        // The inner block closes the file, so its text is on disk before the generator runs.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // A refusal must both return 1 and leave the old content untouched.
    QCOMPARE(RunGenerator({path}), 1);
    QCOMPARE(ReadAll(path), QByteArray("keep me"));

    QCOMPARE(RunGenerator({"--force", path}), 0);
    // Since output is reproducible, equality with the first database shows that nothing of the old
    // content remains.
    QVERIFY(ReadAll(path) == ReadAll(db_));
    // No temporary files are left beside the output.
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).filter("existing").size(), 1);
}

void TestDemoDatabase::usageErrors() {
    // A malformed command line gives 2: no path, an unknown option, or two paths. A well-formed
    // one that cannot be carried out gives 1, like the missing folder below.
    QCOMPARE(RunGenerator({}), 2);
    QCOMPARE(RunGenerator({"--overwrite", dir_.filePath("x.db")}), 2);
    QCOMPARE(RunGenerator({dir_.filePath("a.db"), dir_.filePath("b.db")}), 2);
    // The rejected option must also stop the run before any output is written.
    QVERIFY(!QFile::exists(dir_.filePath("x.db")));
    QCOMPARE(RunGenerator({dir_.filePath("no/such/folder/x.db")}), 1);
}

// Starts a core application without a GUI, so these tests need no display.
QTEST_GUILESS_MAIN(TestDemoDatabase)
#include "tst_demodatabase.moc"
