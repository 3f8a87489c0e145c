// The SQLite driver's reading side on real database files: opening and its
// refusals, column descriptions, cursor moves in every order, ranges, and
// the keyset behaviour with another program using the file in between.
#include "fixtures/sqlitefixture.h"
#include "fixtures/tempdb.h"
#include "sqlite/sqlitecursor.h"
#include "sqlite/sqlitedriver.h"

#include <QtTest>

#include <algorithm>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace nv::engine;
using nv::engine::sqlite::SqliteCursor;
using nv::test::OpenDb;
using nv::test::OpenTable;
using nv::test::Text;
using nv::test::Walk;
using nv::test::WalkBack;

namespace {

// Prefixes the insert with a recursive table n whose column i counts from 1 to n, so a caller
// writes SELECT ... FROM n. Numbers(3, ...) gives i = 1, 2, 3. The first row comes before the
// limit is tested, so n = 0 still gives i = 1, and a caller that may pass 0 has to filter that row
// out itself.
std::string Numbers(int n, const std::string& insert) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(n) + ") " + insert;
}

// Builds the list that a walk over consecutive IDs should give, as text because the walks are
// compared as text. Both ends are included: Range(1, 3) is 1, 2, 3 and Range(3, 1) is 3, 2, 1.
std::vector<std::string> Range(int from, int to) {
    // from..to counting up or down; empty when to is 0 (no rows).
    std::vector<std::string> out;
    // Without this exit Range(1, 0) would count down and give 1, 0, where an empty table has to
    // give an empty list.
    if (to == 0) return out;
    // The direction is decided by from and to, which don't change in the loop, so the test and the
    // step agree on every pass. Equal ends give one entry.
    for (int i = from; from <= to ? i <= to : i >= to; from <= to ? ++i : --i)
        out.push_back(std::to_string(i));
    return out;
}

// Sets or clears the immutable attribute, which binds root too.
bool SetImmutable(const std::string& path, bool on) {
    // Read access is enough for both ioctls, and it is the access that still works once the file
    // is immutable: opening it for writing would then fail, and the attribute could not be cleared
    // again.
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    // Fails on a file system that has no such attributes; the write below is then skipped and the
    // caller gets false.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Changes one bit in the flags just read, so the file's other attributes are written back
        // as they were.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // The kernel asks for a privilege to change this attribute, so an ordinary user's run gets
        // false here even on a file of its own.
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

class TestSqliteCursor : public QObject {
    Q_OBJECT

private slots:
    void openRefusals_data();
    void openRefusals();
    void tableFoundWithoutRegardToCase();
    void columnDescriptions_data();
    void columnDescriptions();
    void valuesComeBackTyped();
    void movesAcrossWindows_data();
    void movesAcrossWindows();
    void rowsReadOverOneAnother();
    void singleRowStaysPut();
    void ordersOfIndexes_data();
    void ordersOfIndexes();
    void indexList();
    void rangeLimitsRows();
    void rangeWindowsSeekToTheKey_data();
    void rangeWindowsSeekToTheKey();
    void rangeFromAPositionOutsideIt();
    void rowDeletedByAnotherProgram();
    void readAheadFreshness_data();
    void readAheadFreshness();
    void bookmarkComesBackToItsRow_data();
    void bookmarkComesBackToItsRow();
    void noLockHeldBetweenCalls();
    void readOnlyAlias();
    void fileThatCanOnlyBeRead();
    void manyNextsReadNoMoreThanNeeded();
};

void TestSqliteCursor::openRefusals_data() {
    QTest::addColumn<QByteArray>("content");  // "missing": no file at all
    QTest::addColumn<QString>("params");
    QTest::addColumn<int>("code");
    QTest::newRow("missing file") << QByteArray("missing") << "" << int(code::FileNotFound);
    QTest::newRow("not a database")
        << QByteArray(
               "This is a text file, long enough to have a header of its own.\n"
               "It is not a database, and the engine must say so at once.\n")
        << "" << int(code::NotADatabase);
    QTest::newRow("bad open mode")
        << QByteArray() << "OPEN MODE=SOMETIMES" << int(code::InvalidParameter);
    QTest::newRow("bad busy timeout")
        << QByteArray() << "BUSY TIMEOUT=soon" << int(code::InvalidParameter);
}

void TestSqliteCursor::openRefusals() {
    QFETCH(QByteArray, content);
    QFETCH(QString, params);
    // This variable has the same name as the scope of the error codes. Expressions such as
    // code::FileNotFound still compile, because the lookup of a name before :: passes over
    // variables.
    QFETCH(int, code);
    nv::test::TempDb tmp;
    const std::string path = tmp.Dir() + "/file.db";
    // The word "missing" is a marker, not content: for that row the path is left without a file.
    if (content != "missing") {
        // The QFile closes at the end of this block, so its bytes are written out before the
        // driver opens the path.
        QFile f(QString::fromStdString(path));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    ParamList extra;
    if (!params.isEmpty()) extra.push_back(params.toStdString());
    std::unique_ptr<Database> db;
    Status s = OpenDb(path, &db, extra);
    QCOMPARE(int(s.code()), code);
    // A refused open must leave the caller's pointer null, so that nobody goes on with a half-open
    // database.
    QVERIFY(!db);
    // Just the two refusals that concern the file itself are checked for its path in the first
    // entry; the parameter refusals are checked by code alone.
    if (code == code::FileNotFound || code == code::NotADatabase) {
        QCOMPARE(s.entries().front().context, path);
    }
    // SQLite creates a missing file by default when it opens one, so a mistyped path could leave
    // an empty database behind. The refusal must leave the disk as it was.
    if (content == "missing") QVERIFY(!QFile::exists(QString::fromStdString(path)));

    std::unique_ptr<Database> none;
    // An open mode alone, with no parameter naming the file, is refused before there is any path
    // to look for.
    QCOMPARE(MakeSqliteDriver()->open({"OPEN MODE=READ ONLY"}, "", &none).code(),
             code::MissingParameter);
}

void TestSqliteCursor::tableFoundWithoutRegardToCase() {
    nv::test::TempDb tmp;
    tmp.CreateContacts({{"Ada", "Rossi"}});
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    QCOMPARE(db->driverType(), std::string("SQLITE"));
    std::unique_ptr<Cursor> c;
    QVERIFY(OpenTable(*db, "tblNorvela", &c).ok());
    QCOMPARE(c->columns().size(), std::size_t(7));
    QCOMPARE(c->columns()[1].name, std::string("NOME"));
    QCOMPARE(c->indexFields(), std::vector<std::string>{"ID"});
    QVERIFY(!c->readOnly());
    QVERIFY(!c->temporary());

    std::unique_ptr<Cursor> missing;
    Status s = OpenTable(*db, "NOSUCHTABLE", &missing);
    QCOMPARE(s.code(), code::TableNotFound);
    QVERIFY(s.isNotFound());
    QCOMPARE(s.entries().front().context, std::string("NOSUCHTABLE"));

    // A double-quoted name is a name, never a string in disguise.
    s = db->executeScript("SELECT \"NOSUCHCOLUMN\" FROM TBLNORVELA");
    QCOMPARE(s.code(), code::GeneralSql);
    QVERIFY2(s.entries().front().context.find("NOSUCHCOLUMN") != std::string::npos,
             s.toString().c_str());

    // A temporary table of this connection says so.
    QVERIFY(
        db->executeScript("CREATE TEMP TABLE SCRATCH (A TEXT); INSERT INTO SCRATCH VALUES ('t')")
            .ok());
    std::unique_ptr<Cursor> scratch;
    QVERIFY(OpenTable(*db, "scratch", &scratch).ok());
    QVERIFY(scratch->temporary());
    QCOMPARE(Walk(*scratch, 0), std::vector<std::string>{"t"});
}

void TestSqliteCursor::columnDescriptions_data() {
    QTest::addColumn<QString>("decl");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("required");
    QTest::addColumn<bool>("hasDefault");
    auto row = [](const char* name, const char* decl, FieldType t, int w, bool req, bool def) {
        QTest::newRow(name) << decl << int(t) << w << req << def;
    };
    row("varchar", "VARCHAR(30)", FieldType::String, 30, false, false);
    row("varchar not null", "varchar ( 12 ) NOT NULL", FieldType::String, 12, true, false);
    row("not null with default", "VARCHAR(5) NOT NULL DEFAULT 'x'", FieldType::String, 5, true,
        true);
    row("nvarchar", "NVARCHAR(8)", FieldType::String, 8, false, false);
    row("char", "CHAR(2)", FieldType::FixedChar, 2, false, false);
    row("character", "CHARACTER(3)", FieldType::FixedChar, 3, false, false);
    row("text", "TEXT", FieldType::String, 0, false, false);
    row("untyped", "", FieldType::String, 0, false, false);
    row("integer", "INTEGER", FieldType::Integer, 0, false, false);
    row("int", "INT DEFAULT 3", FieldType::Integer, 0, false, true);
    row("smallint", "SMALLINT", FieldType::SmallInt, 0, false, false);
    row("bigint", "BIGINT", FieldType::LargeInt, 0, false, false);
    row("real", "REAL", FieldType::Float, 0, false, false);
    row("double", "DOUBLE PRECISION", FieldType::Float, 0, false, false);
    row("numeric", "NUMERIC(10,2)", FieldType::Float, 0, false, false);
    row("decimal", "DECIMAL", FieldType::Float, 0, false, false);
    row("money", "MONEY", FieldType::Currency, 0, false, false);
    row("date", "DATE", FieldType::Date, 0, false, false);
    row("time", "TIME", FieldType::Time, 0, false, false);
    row("datetime", "DATETIME", FieldType::DateTime, 0, false, false);
    row("timestamp", "TIMESTAMP", FieldType::DateTime, 0, false, false);
    row("boolean", "BOOLEAN", FieldType::Boolean, 0, false, false);
    row("blob", "BLOB", FieldType::Blob, 0, false, false);
    row("affinity int", "UNSIGNED INTEGER", FieldType::Integer, 0, false, false);
}

void TestSqliteCursor::columnDescriptions() {
    QFETCH(QString, decl);
    QFETCH(int, type);
    QFETCH(int, width);
    QFETCH(bool, required);
    QFETCH(bool, hasDefault);
    nv::test::TempDb tmp;
    // The declaration is pasted in after the column name, so constraints and defaults travel with
    // the type. The name has a space in it, so the cursor must quote it and report it unquoted.
    tmp.Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY NOT NULL, \"My Col\" " + decl.toStdString() +
             ")");
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    QVERIFY(OpenTable(*db, "T", &c).ok());
    QCOMPARE(c->columns().size(), std::size_t(2));
    // The rowid key is assigned by the database: never required.
    QCOMPARE(int(c->columns()[0].type), int(FieldType::AutoInc));
    // ID is declared NOT NULL here, yet a form must not insist on a value for it, as an insert
    // without one is valid.
    QVERIFY(!c->columns()[0].required);
    const ColumnDesc& col = c->columns()[1];
    QCOMPARE(col.name, std::string("My Col"));
    QCOMPARE(int(col.type), type);
    QCOMPARE(col.width, width);
    QCOMPARE(col.required, required);
    QCOMPARE(col.hasDefault, hasDefault);
}

void TestSqliteCursor::valuesComeBackTyped() {
    nv::test::TempDb tmp;
    tmp.Exec(
        "CREATE TABLE T (A INTEGER, B VARCHAR(10), C REAL, D NUMERIC, E BLOB);"
        "INSERT INTO T VALUES (42, 'x', 2.5, 7, x'00ff'), (NULL, NULL, NULL, 1.5, NULL);");
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    QVERIFY(OpenTable(*db, "T", &c).ok());
    QVERIFY(c->indexFields().empty());  // no key: physical order
    Row r;
    QVERIFY(c->next(&r).ok());
    QCOMPARE(std::get<std::int64_t>(r[0]), std::int64_t(42));
    QCOMPARE(std::get<std::string>(r[1]), std::string("x"));
    QCOMPARE(std::get<double>(r[2]), 2.5);
    QCOMPARE(std::get<double>(r[3]), 7.0);  // a float column that stored an integer
    QCOMPARE(std::get<std::string>(r[4]), std::string("\x00\xff", 2));
    QVERIFY(c->next(&r).ok());
    QVERIFY(IsNull(r[0]) && IsNull(r[1]) && IsNull(r[2]) && IsNull(r[4]));
    QCOMPARE(c->emptyRecord().size(), std::size_t(5));
    QVERIFY(IsNull(c->emptyRecord()[0]));
}

void TestSqliteCursor::movesAcrossWindows_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("readThrough");  // the larger windows of a table read through
    for (int n : {0, 1, 2, SqliteCursor::kWindow - 1, SqliteCursor::kWindow,
                  SqliteCursor::kWindow + 1, 3 * SqliteCursor::kWindow + 5})
        QTest::addRow("%d rows", n) << n << false;
    for (int n : {SqliteCursor::kReadThroughWindow + 1, 3 * SqliteCursor::kReadThroughWindow + 5})
        QTest::addRow("%d rows read through", n) << n << true;
}

void TestSqliteCursor::movesAcrossWindows() {
    QFETCH(int, rows);
    QFETCH(bool, readThrough);
    nv::test::TempDb tmp;
    tmp.Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT);" +
             Numbers(rows, "INSERT INTO T SELECT i, 'n' || i FROM n WHERE " + std::to_string(rows) +
                               " > 0;"));
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    TableOptions options;
    options.readThrough = readThrough;
    QVERIFY(db->openTable("T", OpenMode::ReadOnly, options, &c).ok());

    QCOMPARE(Walk(*c, 0), Range(1, rows));
    QCOMPARE(WalkBack(*c, 0), rows ? Range(rows, 1) : Range(1, 0));

    // After running off the end, prior comes back to the last row, and the
    // other way round.
    Row r;
    c->setToBegin();
    QCOMPARE(c->prior(&r).code(), code::AtBeginning);
    while (c->next(&r).ok()) {}
    QCOMPARE(c->next(&r).code(), code::AtEnd);
    if (rows > 0) {
        QVERIFY(c->prior(&r).ok());
        QCOMPARE(Text(r[0]), std::to_string(rows));
    }

    // Turning back and forth across a window boundary.
    if (rows > SqliteCursor::kWindow + 1) {
        c->setToBegin();
        for (int i = 0; i <= SqliteCursor::kWindow; ++i) QVERIFY(c->next(&r).ok());
        QCOMPARE(Text(r[0]), std::to_string(SqliteCursor::kWindow + 1));
        QVERIFY(c->prior(&r).ok());
        QCOMPARE(Text(r[0]), std::to_string(SqliteCursor::kWindow));
        QVERIFY(c->prior(&r).ok());
        QCOMPARE(Text(r[0]), std::to_string(SqliteCursor::kWindow - 1));
        QVERIFY(c->next(&r).ok());
        QVERIFY(c->next(&r).ok());
        QVERIFY(c->next(&r).ok());
        QCOMPARE(Text(r[0]), std::to_string(SqliteCursor::kWindow + 2));
        QVERIFY(c->current(&r, false).ok());
        QCOMPARE(Text(r[0]), std::to_string(SqliteCursor::kWindow + 2));
    }
}

void TestSqliteCursor::rowsReadOverOneAnother() {
    // Each row is decoded into the storage of a row read before it, in the
    // same Row as it is handed out: a column that holds text, then nothing,
    // a number or a blob must come back as exactly that, whatever the row
    // before it left there. Keys alike: text and a blob of the same bytes
    // are different rows, and a bookmark must tell them apart.
    const std::string longText(70, 'L');
    const std::vector<Value> kinds = {Value{longText},         Value{},
                                      Value{std::int64_t{7}},  Value{std::string("\x00\xff", 2)},
                                      Value{std::string("s")}, Value{2.5}};
    const std::vector<const char*> literals = {
        "'LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL'",
        "NULL",
        "7",
        "x'00ff'",
        "'s'",
        "2.5"};
    QCOMPARE(std::string(literals[0]).size(), longText.size() + 2);
    const int rows = 3 * SqliteCursor::kWindow + 5;
    nv::test::TempDb tmp;
    std::string sql = "CREATE TABLE M (K PRIMARY KEY, V) WITHOUT ROWID;";
    std::vector<Value> keys, values;
    for (int i = 0; i < rows; ++i) {
        // Keys in key order: text first, then the blobs of the same bytes.
        const std::string name =
            std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(100 + i);
        const bool blob = i >= rows / 2;
        const std::size_t kind = static_cast<std::size_t>(i) % kinds.size();
        keys.push_back(Value{name});
        values.push_back(kinds[kind]);
        sql += std::string("INSERT INTO M VALUES (") +
               (blob ? "CAST('" + name + "' AS BLOB)" : "'" + name + "'") + ", " + literals[kind] +
               ");";
    }
    tmp.Exec(sql);
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    QVERIFY(OpenTable(*db, "M", &c).ok());

    // Rows in key order: the text keys sorted, then the blob keys sorted.
    std::vector<int> order(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) order[static_cast<std::size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const bool ba = a >= rows / 2, bb = b >= rows / 2;
        if (ba != bb) return !ba;
        return std::get<std::string>(keys[static_cast<std::size_t>(a)]) <
               std::get<std::string>(keys[static_cast<std::size_t>(b)]);
    });
    Row r;
    std::vector<Row> marks;
    for (int i : order) {
        QVERIFY(c->next(&r).ok());
        QCOMPARE(r.size(), std::size_t(2));
        QVERIFY(r[0] == keys[static_cast<std::size_t>(i)]);
        QVERIFY2(r[1] == values[static_cast<std::size_t>(i)], Text(r[1]).c_str());
        Row mark;
        QVERIFY(c->bookmark(&mark).ok());
        marks.push_back(mark);
    }
    QCOMPARE(c->next(&r).code(), code::AtEnd);
    // Back again: the text keys now come after the blobs, into their storage.
    Row mark;
    for (std::size_t k = order.size(); k-- > 0;) {
        QVERIFY(c->prior(&r).ok());
        QVERIFY(r[0] == keys[static_cast<std::size_t>(order[k])]);
        QVERIFY(r[1] == values[static_cast<std::size_t>(order[k])]);
        QVERIFY(c->bookmark(&mark).ok());
        QVERIFY(mark == marks[k]);
    }
    // Each row found again by its bookmark, the last first.
    for (std::size_t k = order.size(); k-- > 0;) {
        QVERIFY(c->gotoBookmark(marks[k]).ok());
        QVERIFY(c->current(&r, false).ok());
        QVERIFY(r[1] == values[static_cast<std::size_t>(order[k])]);
        QVERIFY(c->bookmark(&mark).ok());
        QVERIFY(mark == marks[k]);
    }
}

// With one row, each end lies right beside it. Running off either end and turning back must give
// that row again, not the opposite end's code.
void TestSqliteCursor::singleRowStaysPut() {
    nv::test::TempDb tmp;
    tmp.CreateContacts({{"Ada", "Rossi"}});
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    QVERIFY(OpenTable(*db, "TBLNORVELA", &c).ok());
    Row r;
    QCOMPARE(c->current(&r, false).code(), code::RecordNotFound);  // no position yet
    QVERIFY(c->next(&r).ok());
    QCOMPARE(c->next(&r).code(), code::AtEnd);
    QVERIFY(c->prior(&r).ok());
    QCOMPARE(Text(r[2]), std::string("Rossi"));
    QCOMPARE(c->prior(&r).code(), code::AtBeginning);
    QVERIFY(c->next(&r).ok());
    QCOMPARE(Text(r[1]), std::string("Ada"));
}

void TestSqliteCursor::ordersOfIndexes_data() {
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("orderBy");  // the same order in plain SQL
    const QString t = "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, AGE INT);";
    QTest::newRow("nullable, duplicates") << t + "CREATE INDEX BYNAME ON T(NAME);"
                                          << "byname"
                                          << "NAME, ID";
    QTest::newRow("descending, two fields") << t + "CREATE INDEX BYDESC ON T(NAME DESC, AGE);"
                                            << "BYDESC"
                                            << "NAME DESC, AGE, ID";
    QTest::newRow("mixed directions") << t + "CREATE INDEX BYMIX ON T(AGE DESC, NAME ASC);"
                                      << "BYMIX"
                                      << "AGE DESC, NAME, ID";
    QTest::newRow("collation") << t + "CREATE INDEX BYCASE ON T(NAME COLLATE NOCASE);"
                               << "BYCASE"
                               << "NAME COLLATE NOCASE, ID";
    QTest::newRow("text primary key (rowid table)")
        << "CREATE TABLE T (ID INTEGER, NAME TEXT, AGE INT, PRIMARY KEY (NAME, ID));"
        << ""
        << "NAME, ID";
    QTest::newRow("without rowid") << "CREATE TABLE T (ID INTEGER, NAME TEXT, AGE INT NOT NULL, "
                                      "PRIMARY KEY (AGE, ID)) WITHOUT ROWID;"
                                   << ""
                                   << "AGE, ID";
}

void TestSqliteCursor::ordersOfIndexes() {
    QFETCH(QString, schema);
    QFETCH(QString, index);
    QFETCH(QString, orderBy);
    nv::test::TempDb tmp;
    // 90 rows: NULL names and ages, repeats, mixed case, spread over windows.
    tmp.Exec(schema.toStdString() +
             Numbers(90,
                     "INSERT INTO T (ID, NAME, AGE) SELECT i, "
                     "CASE WHEN i % 7 = 0 THEN NULL WHEN i % 2 = 0 THEN 'b' || (i % 5) "
                     "ELSE 'B' || (i % 4) END, "
                     "CASE WHEN i % 11 = 0 AND " +
                         std::string(index.isEmpty() ? "0" : "1") +
                         " THEN NULL ELSE i % 6 END FROM n;"));
    std::vector<std::string> expected =
        tmp.Query("SELECT ID FROM T ORDER BY " + orderBy.toStdString());
    QCOMPARE(expected.size(), std::size_t(90));

    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    Status s = OpenTable(*db, "T", &c, index.toStdString());
    QVERIFY2(s.ok(), s.toString().c_str());
    const int id = 0;
    QCOMPARE(Walk(*c, id), expected);
    std::vector<std::string> back(expected.rbegin(), expected.rend());
    QCOMPARE(WalkBack(*c, id), back);

    std::unique_ptr<Cursor> none;
    QCOMPARE(OpenTable(*db, "T", &none, "NOSUCHINDEX").code(), code::IndexNotFound);
}

void TestSqliteCursor::indexList() {
    nv::test::TempDb tmp;
    tmp.Exec(
        "CREATE TABLE T (ID INTEGER PRIMARY KEY, A TEXT UNIQUE, B INT);"
        "CREATE INDEX BYB ON T(B DESC); CREATE INDEX BYEXPR ON T(lower(A));");
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::vector<IndexDesc> list;
    QVERIFY(db->indexes("t", &list).ok());
    QCOMPARE(list.size(), std::size_t(4));
    auto find = [&](const std::string& name) -> const IndexDesc* {
        for (const IndexDesc& d : list)
            if (d.name == name) return &d;
        return nullptr;
    };
    QVERIFY(find("") && find("")->primary && find("")->fields == std::vector<std::string>{"ID"});
    QVERIFY(find("BYB") && find("BYB")->descending && !find("BYB")->unique);
    QVERIFY(find("BYEXPR") && find("BYEXPR")->expression);
    QVERIFY(find("sqlite_autoindex_T_1") && find("sqlite_autoindex_T_1")->unique);
    QCOMPARE(db->indexes("NOPE", &list).code(), code::TableNotFound);

    std::unique_ptr<Cursor> c;
    QCOMPARE(OpenTable(*db, "T", &c, "BYEXPR").code(), code::NotSupported);
}

void TestSqliteCursor::rangeLimitsRows() {
    nv::test::TempDb tmp;
    tmp.Exec(
        "CREATE TABLE ITEMS (ID INTEGER PRIMARY KEY, ORDERNO INT, QTY INT);"
        "CREATE INDEX BYORDER ON ITEMS(ORDERNO);" +
        Numbers(100, "INSERT INTO ITEMS SELECT i, i % 3, i FROM n;"));
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    QVERIFY(OpenTable(*db, "ITEMS", &c, "BYORDER").ok());
    QCOMPARE(c->indexFields(), std::vector<std::string>{"ORDERNO"});

    QVERIFY(c->setRange({std::int64_t{2}}).ok());
    std::vector<std::string> expected =
        tmp.Query("SELECT ID FROM ITEMS WHERE ORDERNO = 2 ORDER BY ID");
    QCOMPARE(Walk(*c, 0), expected);
    std::vector<std::string> back(expected.rbegin(), expected.rend());
    QCOMPARE(WalkBack(*c, 0), back);
    QVERIFY(c->setRange({std::int64_t{7}}).ok());
    QVERIFY(Walk(*c, 0).empty());
    QCOMPARE(c->setRange({std::int64_t{1}, std::int64_t{1}}).code(), code::InvalidParameter);
    QVERIFY(c->cancelRange().ok());
    QCOMPARE(Walk(*c, 0).size(), std::size_t(100));
}

void TestSqliteCursor::rangeWindowsSeekToTheKey_data() {
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("index");
    QTest::addColumn<int>("fixed");      // how many of A, B the range gives
    QTest::addColumn<QString>("order");  // the cursor's, in SQL
    QTest::addColumn<bool>("nulls");     // some C are NULL
    // Rows: A in 1..3, B in 0..1, C and N unique (N the value compared).
    QTest::addRow("key of two, range on one")
        << "CREATE TABLE T (A INT NOT NULL, C INT NOT NULL, N INT, B INT, PRIMARY KEY (A, C))"
        << "" << 1 << "A, C" << false;
    QTest::addRow("key of three, range on two")
        << "CREATE TABLE T (A INT, B INT, C INT, N INT, PRIMARY KEY (A, B, C)) WITHOUT ROWID"
        << "" << 2 << "A, B, C" << false;
    QTest::addRow("key of three, range on one")
        << "CREATE TABLE T (A INT, B INT, C INT, N INT, PRIMARY KEY (A, B, C)) WITHOUT ROWID"
        << "" << 1 << "A, B, C" << false;
    QTest::addRow("descending index")
        << "CREATE TABLE T (A INT NOT NULL, C INT NOT NULL, N INT, B INT);"
           "CREATE INDEX X ON T (A, C DESC)"
        << "X" << 1 << "A, C DESC, rowid" << false;
    // A part that may be NULL has no bound SQLite can seek to: its rows
    // are still read in order.
    QTest::addRow("index of a column that may be null")
        << "CREATE TABLE T (A INT NOT NULL, C INT, N INT, B INT); CREATE INDEX X ON T (A, C)"
        << "X" << 1 << "A, C, rowid" << true;
}

void TestSqliteCursor::rangeWindowsSeekToTheKey() {
    // Every window of a range starts where the last one ended: the steps
    // SQLite makes grow with the rows read, not with their square.
    QFETCH(QString, schema);
    QFETCH(QString, index);
    QFETCH(int, fixed);
    QFETCH(QString, order);
    QFETCH(bool, nulls);
    constexpr int kRows = 6000;
    nv::test::TempDb tmp;
    tmp.Exec(schema.toStdString() + ";" +
             Numbers(kRows, std::string("INSERT INTO T (A, B, C, N) SELECT 1 + i % 3, i % 2, ") +
                                (nulls ? "CASE WHEN i % 7 = 0 THEN NULL ELSE i END" : "i") +
                                ", i FROM n;"));
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    QVERIFY(OpenTable(*db, "T", &c, index.toStdString(), OpenMode::ReadOnly).ok());
    auto* sc = dynamic_cast<SqliteCursor*>(c.get());
    QVERIFY(sc);
    int n = -1;
    for (std::size_t i = 0; i < c->columns().size(); ++i)
        if (c->columns()[i].name == "N") n = static_cast<int>(i);

    Row range{std::int64_t{2}};
    std::string where = "A = 2";
    if (fixed == 2) {
        range.push_back(std::int64_t{1});
        where += " AND B = 1";
    }
    const std::vector<std::string> expected =
        tmp.Query("SELECT N FROM T WHERE " + where + " ORDER BY " + order.toStdString());
    QVERIFY(expected.size() > 900);
    QVERIFY(c->setRange(range).ok());
    const std::uint64_t before = sc->stepsRun();
    QCOMPARE(Walk(*c, n), expected);
    const std::uint64_t forward = sc->stepsRun() - before;
    QCOMPARE(WalkBack(*c, n), std::vector<std::string>(expected.rbegin(), expected.rend()));
    const std::uint64_t back = sc->stepsRun() - before - forward;
    // A scan from the range's start for each window of 32 makes hundreds
    // of steps per row at this size; a seek, a few dozen.
    const auto rows = static_cast<std::uint64_t>(expected.size());
    if (nulls) return;
    QVERIFY2(forward < 40 * rows, std::to_string(forward / rows).c_str());
    QVERIFY2(back < 40 * rows, std::to_string(back / rows).c_str());
}

void TestSqliteCursor::rangeFromAPositionOutsideIt() {
    // A row written outside the range becomes the position: the next move
    // goes from it as the order has it, before or after the range.
    nv::test::TempDb tmp;
    tmp.Exec("CREATE TABLE T (A INT NOT NULL, C INT NOT NULL, PRIMARY KEY (A, C));" +
             Numbers(100, "INSERT INTO T SELECT 2 + i % 3, i FROM n;"));
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    QVERIFY(OpenTable(*db, "T", &c).ok());
    const std::vector<std::string> inRange = tmp.Query("SELECT C FROM T WHERE A = 3 ORDER BY C");
    struct Case {
        std::int64_t a, c;
    };
    for (const Case& at : {Case{1, 500}, Case{9, 1}}) {
        QVERIFY(c->setRange({std::int64_t{3}}).ok());
        Row r;
        QVERIFY(c->next(&r).ok());
        QVERIFY(c->insert({Value{at.a}, Value{at.c}}).ok());
        const bool before = at.a < 3;
        std::vector<std::string> seen;
        while (c->next(&r).ok()) seen.push_back(Text(r[1]));
        QCOMPARE(seen, before ? inRange : std::vector<std::string>{});
        QVERIFY(c->insert({Value{at.a}, Value{at.c + 1}}).ok());
        seen.clear();
        while (c->prior(&r).ok()) seen.push_back(Text(r[1]));
        QCOMPARE(seen, before ? std::vector<std::string>{}
                              : std::vector<std::string>(inRange.rbegin(), inRange.rend()));
    }
}

void TestSqliteCursor::rowDeletedByAnotherProgram() {
    nv::test::TempDb tmp;
    tmp.Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT);" +
             Numbers(10, "INSERT INTO T SELECT i, 'n' || i FROM n;"));
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    QVERIFY(OpenTable(*db, "T", &c).ok());
    Row r;
    for (int i = 0; i < 3; ++i) QVERIFY(c->next(&r).ok());
    QCOMPARE(Text(r[0]), std::string("3"));

    nv::test::OtherConnection other(tmp.DbPath());
    // Deletes the row the cursor stands on and the one after it, so the next move cannot simply
    // take the neighbour it may have read before.
    QCOMPARE(other.exec("DELETE FROM T WHERE ID IN (3, 4)"), SQLITE_OK);
    Status s = c->current(&r, true);
    QCOMPARE(s.code(), code::RecordNotFound);
    // The position keeps the deleted row's place: next goes on from there.
    QVERIFY(c->next(&r).ok());
    QCOMPARE(Text(r[0]), std::string("5"));
    // Rows 3 and 4 are gone, so the row before 5 is now 2.
    QVERIFY(c->prior(&r).ok());
    QCOMPARE(Text(r[0]), std::string("2"));

    // A row changed by the other program is seen by current and after reread.
    QCOMPARE(other.exec("UPDATE T SET NAME = 'changed' WHERE ID IN (2, 1)"), SQLITE_OK);
    // The cursor stands on row 2, one of the two just changed, and current must show the new name
    // without a move.
    QVERIFY(c->current(&r, false).ok());
    QCOMPARE(Text(r[1]), std::string("changed"));
    // Row 1 may still be in the rows read earlier; reread has to drop them so that the step back
    // reads the new name.
    QVERIFY(c->reread().ok());
    QVERIFY(c->prior(&r).ok());
    QCOMPARE(Text(r[1]), std::string("changed"));
}

void TestSqliteCursor::readAheadFreshness_data() {
    QTest::addColumn<bool>("readThrough");
    QTest::newRow("moves") << false;
    QTest::newRow("read through") << true;
}

void TestSqliteCursor::readAheadFreshness() {
    QFETCH(bool, readThrough);
    nv::test::TempDb tmp;
    tmp.Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT);" +
             Numbers(12, "INSERT INTO T SELECT i, 'n' || i FROM n;"));
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c, mine;
    TableOptions options;
    options.readThrough = readThrough;
    QVERIFY(db->openTable("T", OpenMode::ReadWrite, options, &c).ok());
    QVERIFY(OpenTable(*db, "T", &mine).ok());
    Row r;
    for (int i = 0; i < 3; ++i) QVERIFY(c->next(&r).ok());
    QCOMPARE(Text(r[0]), std::string("3"));  // rows up to 10 are read ahead now

    // Another program's commit is seen by the first move after the bound.
    nv::test::OtherConnection other(tmp.DbPath());
    QCOMPARE(other.exec("UPDATE T SET NAME = 'theirs' WHERE ID = 4; DELETE FROM T WHERE ID = 5"),
             SQLITE_OK);
    QTest::qWait(static_cast<int>(nv::engine::sqlite::SqliteCursor::kCheckAfterMs) + 50);
    QVERIFY(c->next(&r).ok());
    QCOMPARE(Text(r[1]), std::string("theirs"));
    QVERIFY(c->next(&r).ok());
    QCOMPARE(Text(r[0]), std::string("6"));

    // A change through the same connection is seen at once.
    Row seven;
    for (int i = 0; i < 6; ++i) QVERIFY(mine->next(&seven).ok());
    QCOMPARE(Text(seven[0]), std::string("7"));
    Row changed = seven;
    changed[1] = std::string("ours");
    QVERIFY(mine->modify(seven, changed).ok());
    QVERIFY(c->next(&r).ok());
    QCOMPARE(Text(r[1]), std::string("ours"));
    QVERIFY(mine->remove().ok());
    QVERIFY(c->prior(&r).ok());
    QCOMPARE(Text(r[0]), std::string("6"));
}

void TestSqliteCursor::bookmarkComesBackToItsRow_data() {
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("index");
    QTest::addColumn<int>("steps");      // nexts from the beginning onto the row
    QTest::addColumn<QString>("names");  // the row's NAME, then after next, then after prior
    // Far enough in that the row is outside the first read-ahead window.
    QTest::newRow("rowid key") << QString::fromStdString(
                                      "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT);" +
                                      Numbers(60, "INSERT INTO T SELECT i, 'n' || i FROM n;"))
                               << "" << 40 << "n40 n41 n39";
    // Twins in the index's order: the rowid tells them apart.
    QTest::newRow("index with twins")
        << "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, K TEXT); CREATE INDEX BY_K ON T (K);"
           "INSERT INTO T VALUES (1, 'a', 'x'), (2, 'b', 'y'), (3, 'c', 'x'), (4, 'd', 'x')"
        << "BY_K" << 2 << "c d a";
    // A key that SQLite stored as a blob is not the text with the same bytes.
    QTest::newRow("blob key") << "CREATE TABLE T (K PRIMARY KEY, NAME TEXT) WITHOUT ROWID;"
                                 "INSERT INTO T VALUES ('A', 'text A'), (X'41', 'blob A'), ('B', "
                                 "'text B'), (X'42', 'blob B')"
                              << "" << 3 << "blob_A blob_B text_B";
}

void TestSqliteCursor::bookmarkComesBackToItsRow() {
    QFETCH(QString, schema);
    QFETCH(QString, index);
    QFETCH(int, steps);
    QFETCH(QString, names);
    QStringList expected = names.split(' ');
    for (QString& name : expected) name.replace('_', ' ');
    nv::test::TempDb tmp;
    tmp.Exec(schema.toStdString());
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    QVERIFY(OpenTable(*db, "T", &c, index.toStdString()).ok());
    int name = -1;
    for (std::size_t i = 0; i < c->columns().size(); ++i)
        if (c->columns()[i].name == "NAME") name = static_cast<int>(i);
    QVERIFY(name >= 0);
    auto nameOf = [&](const Row& r) {
        return QString::fromStdString(Text(r[static_cast<std::size_t>(name)]));
    };

    Row key;
    QCOMPARE(c->bookmark(&key).code(), code::NoCurrentRecord);  // before the first row
    Row r;
    for (int i = 0; i < steps; ++i) QVERIFY(c->next(&r).ok());
    QCOMPARE(nameOf(r), expected[0]);
    QVERIFY(c->bookmark(&key).ok());

    // Lost after the last row, then back: the row is read again, and the
    // moves go on from its place.
    QVERIFY(c->setToEnd().ok());
    QCOMPARE(c->current(&r, false).code(), code::RecordNotFound);
    QVERIFY(c->gotoBookmark(key).ok());
    QVERIFY(c->current(&r, true).ok());
    QCOMPARE(nameOf(r), expected[0]);
    QVERIFY(c->setToBegin().ok());
    QVERIFY(c->gotoBookmark(key).ok());
    QVERIFY(c->next(&r).ok());
    QCOMPARE(nameOf(r), expected[1]);
    QVERIFY(c->gotoBookmark(key).ok());
    QVERIFY(c->prior(&r).ok());
    QCOMPARE(nameOf(r), expected[2]);
    // A row deleted since: gone, and the moves go on from its place.
    QVERIFY(c->gotoBookmark(key).ok());
    QVERIFY(c->remove().ok());
    QVERIFY(c->gotoBookmark(key).ok());
    QCOMPARE(c->current(&r, false).code(), code::RecordNotFound);
    QVERIFY(c->next(&r).ok());
    QCOMPARE(nameOf(r), expected[1]);

    QCOMPARE(c->gotoBookmark(Row{}).code(), code::InvalidParameter);
}

// Has another connection take an exclusive lock between the cursor's calls, at rows 10, 20 and so
// on up to 70. A read statement left unfinished by next or current would make that exec return an
// error instead of SQLITE_OK.
void TestSqliteCursor::noLockHeldBetweenCalls() {
    nv::test::TempDb tmp;
    tmp.Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT);" +
             Numbers(100, "INSERT INTO T SELECT i, 'n' || i FROM n;"));
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    QVERIFY(OpenTable(*db, "T", &c).ok());
    nv::test::OtherConnection other(tmp.DbPath());
    Row r;
    // An exclusive lock is refused at once while anyone holds even a read lock.
    for (int i = 1; i <= 70; ++i) {
        QVERIFY(c->next(&r).ok());
        QCOMPARE(Text(r[0]), std::to_string(i));
        if (i % 10 == 0) {
            QCOMPARE(other.exec("BEGIN EXCLUSIVE; UPDATE T SET NAME = 'x' WHERE ID = 100; COMMIT"),
                     SQLITE_OK);
            // Reads the row again after the other commit, so that the following round also starts
            // right after a read.
            QVERIFY(c->current(&r, true).ok());
        }
    }
}

void TestSqliteCursor::readOnlyAlias() {
    nv::test::TempDb tmp;
    tmp.CreateContacts({{"Ada", "Rossi"}, {"Bea", "Verdi"}});
    std::unique_ptr<Database> db;
    // The parameter has spaces around the equals sign and a lower-case value, and must be
    // understood all the same.
    QVERIFY(OpenDb(tmp.DbPath(), &db, {"OPEN MODE = read only"}).ok());
    std::unique_ptr<Cursor> c;
    Status s = OpenTable(*db, "TBLNORVELA", &c);
    // On a read-only database a table opened for writing is refused at once, so the user does not
    // learn of it only when posting a change. The pointer stays null.
    QCOMPARE(s.code(), code::TableReadOnly);
    QVERIFY(!c);
    QVERIFY(OpenTable(*db, "TBLNORVELA", &c, {}, OpenMode::ReadOnly).ok());
    QVERIFY(c->readOnly());
    Row r;
    QVERIFY(c->next(&r).ok());
    Row changed = r;
    changed[1] = std::string("Eve");
    // The three changes are refused by the cursor with its own code; the script below does not go
    // through a cursor and gets the database's code.
    QCOMPARE(c->modify(r, changed).code(), code::ReadOnlyCursor);
    QCOMPARE(c->insert(changed).code(), code::ReadOnlyCursor);
    QCOMPARE(c->remove().code(), code::ReadOnlyCursor);
    QCOMPARE(db->executeScript("DELETE FROM TBLNORVELA").code(), code::DatabaseReadOnly);
    // Counts the rows afterwards, because an error code alone would not prove that the delete left
    // the table alone.
    QCOMPARE(tmp.Query("SELECT count(*) FROM TBLNORVELA"), std::vector<std::string>{"2"});
}

void TestSqliteCursor::fileThatCanOnlyBeRead() {
    nv::test::TempDb tmp;
    tmp.CreateContacts({{"Ada", "Rossi"}});
    // Without the privilege or the file system for it the case cannot be set up, so the test is
    // skipped, not failed.
    if (!SetImmutable(tmp.DbPath(), true))
        QSKIP("cannot make the file immutable here, and file modes do not bind root");
    // Clears the attribute on every way out, also when a failed QVERIFY returns early. It is
    // declared after tmp and so destroyed before it, while the file still has to become deletable:
    // an immutable file cannot be removed, even by root.
    struct Undo {
        std::string path;
        ~Undo() { SetImmutable(path, false); }
    } undo{tmp.DbPath()};
    std::unique_ptr<Database> db;
    // No open mode is given, and the database still opens; the refusal comes when a table is asked
    // for in a writing mode.
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    QCOMPARE(OpenTable(*db, "TBLNORVELA", &c).code(), code::TableReadOnly);
    QVERIFY(OpenTable(*db, "TBLNORVELA", &c, {}, OpenMode::ReadOnly).ok());
    Row r;
    QVERIFY(c->next(&r).ok());
    QCOMPARE(Text(r[1]), std::string("Ada"));
    // Checks only that the script fails, without fixing which code it gives.
    QVERIFY(!db->executeScript("DELETE FROM TBLNORVELA").ok());
}

// Guards the cost of moving, not the rows returned. With 100000 rows, a cursor that read the whole
// table, or started over on each move, would far exceed the limits below.
void TestSqliteCursor::manyNextsReadNoMoreThanNeeded() {
    nv::test::TempDb tmp;
    tmp.Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT);" +
             Numbers(100000, "INSERT INTO T SELECT i, 'name ' || i FROM n;"));
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    QVERIFY(OpenTable(*db, "T", &c).ok());
    // The count of rows read is taken from the driver's own class, so the cast must succeed before
    // the counter can be used.
    auto* sc = dynamic_cast<SqliteCursor*>(c.get());
    QVERIFY(sc);
    Row r;
    for (int i = 0; i < 10000; ++i) QVERIFY(c->next(&r).ok());
    QCOMPARE(Text(r[0]), std::string("10000"));
    // 10000 rows were handed out, and at most one window more may have been read ahead of them.
    QVERIFY(sc->rowsRead() <= 10000u + SqliteCursor::kWindow);
    // Last and the way back from it read a window, not the table.
    const auto before = sc->rowsRead();
    QVERIFY(c->setToEnd().ok());
    QVERIFY(c->prior(&r).ok());
    QCOMPARE(Text(r[0]), std::string("100000"));
    QVERIFY(sc->rowsRead() - before <= std::uint64_t(SqliteCursor::kWindow));
}

// Runs without a GUI, so no display is needed. The moc file has to be included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSqliteCursor)
#include "tst_cursor.moc"
