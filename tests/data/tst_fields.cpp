// The field classes on a real table with one column of each kind: the
// class chosen per column type, typed input, display and edit texts,
// ranges, stored field objects and calculated fields.
#include "data/currencyfield.h"
#include "data/datetimefield.h"
#include "data/dberror.h"
#include "data/floatfield.h"
#include "data/integerfield.h"
#include "data/stringfield.h"
#include "fixtures/datafixture.h"

#include <QtTest>

using namespace nv;
using namespace nv::test;

namespace {

// Runs the field classes against the table KINDS, whose columns differ in declared type. Before
// each test, init creates it with one filled row and one row of nulls and points Table1 at it, but
// leaves it closed so that a test can attach stored fields first. Opening then makes a field for
// each column, or uses the stored ones when there are any. Typed text goes through the field into
// the edited row, and Post carries it to the file, from where it is read again.
PropertyValue Value(PropertyValue::Kind kind, const std::string& text = {}, std::int64_t i = 0,
                    bool b = false) {
    PropertyValue v;
    v.kind = kind;
    v.text = text;
    v.integer = i;
    v.boolean = b;
    return v;
}

}  // namespace

class TestFields : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { c.reset(); }

    void classesByColumnType();
    void validChars_data();
    void validChars();
    void typedText_data();
    void typedText();
    void textCutToWidth_data();
    void textCutToWidth();
    void nullReads();
    void floatFormats_data();
    void floatFormats();
    void precisionIsClamped();
    void propertiesByName();
    void lookupSetAgainLeavesNoLinkToTheOldTable();
    void storedFieldObjects();
    void storedFieldMismatch_data();
    void storedFieldMismatch();
    void calculatedFields();

private:
    void OpenTable();
    std::unique_ptr<Contacts> c;
};

void TestFields::init() {
    c = std::make_unique<Contacts>();
    c->db.Exec(
        "CREATE TABLE KINDS (ID INTEGER PRIMARY KEY, S VARCHAR(5), I INTEGER, SM SMALLINT, "
        "F REAL, M MONEY, D DATETIME, DA DATE, T TIME)");
    c->db.Exec(
        "INSERT INTO KINDS (S, I, SM, F, M, D, DA, T) VALUES ('abc', 7, 3, 2.5, 1234.5, "
        "'2024-03-05 14:07:09', '2024-03-05', '08:30:00')");
    c->db.Exec("INSERT INTO KINDS (ID) VALUES (2)");
    c->Configure();
    c->Build();
    c->table->SetTableName("KINDS");
}

void TestFields::OpenTable() {
    c->table->Open();
    QVERIFY(c->table->Active());
}

void TestFields::classesByColumnType() {
    OpenTable();
    const char* expected[][3] = {
        {"ID", "TIntegerField", "R"}, {"S", "TStringField", "L"},    {"I", "TIntegerField", "R"},
        {"SM", "TIntegerField", "R"}, {"F", "TFloatField", "R"},     {"M", "TCurrencyField", "R"},
        {"D", "TDateTimeField", "L"}, {"DA", "TDateTimeField", "L"}, {"T", "TDateTimeField", "L"}};
    for (const auto& row : expected) {
        TField* f = c->table->FieldByName(row[0]);
        QCOMPARE(QString(f->ClassName()), QString(row[1]));
        QCOMPARE(f->Alignment() == TAlignment::taRightJustify, QString(row[2]) == "R");
    }
    QCOMPARE(c->table->FieldByName("S")->Size(), 5);
    QVERIFY(static_cast<TFloatField*>(c->table->FieldByName("M"))->Currency());
    QCOMPARE(QString::fromStdString(c->table->FieldByName("D")->DisplayText()),
             QString("2024-03-05 14:07:09"));
    QCOMPARE(QString::fromStdString(c->table->FieldByName("DA")->DisplayText()),
             QString("2024-03-05"));
    QCOMPARE(QString::fromStdString(c->table->FieldByName("T")->DisplayText()),
             QString("08:30:00"));
    QCOMPARE(QString::fromStdString(c->table->FieldByName("M")->DisplayText()),
             QString("$1,234.50"));
    QCOMPARE(QString::fromStdString(c->table->FieldByName("M")->Text()), QString("1234.50"));
    QCOMPARE(c->table->FieldByName("I")->AsInteger(), 7);
    QCOMPARE(c->table->FieldByName("F")->AsFloat(), 2.5);
}

void TestFields::validChars_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("refused");
    QTest::newRow("string") << "S" << QString::fromUtf8("aZ9 -.,%é東😀") << "";
    QTest::newRow("integer") << "I"
                             << "+-0123456789"
                             << "a.,eE ";
    QTest::newRow("float") << "F"
                           << "+-0123456789eE."
                           << "a, x";
    QTest::newRow("currency") << "M"
                              << "+-0123456789eE."
                              << "$ ,";
    QTest::newRow("date and time") << "D"
                                   << "0123456789-: /"
                                   << "";
}

void TestFields::validChars() {
    QFETCH(QString, column);
    QFETCH(QString, accepted);
    QFETCH(QString, refused);
    OpenTable();
    TField* f = c->table->FieldByName(column.toStdString());
    for (char32_t ch : accepted.toUcs4())
        QVERIFY2(f->IsValidChar(ch), qPrintable(QString::number(ch)));
    for (char32_t ch : refused.toUcs4())
        QVERIFY2(!f->IsValidChar(ch), qPrintable(QString::number(ch)));
}

void TestFields::typedText_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("display");  // or the error message
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("fails");
    QTest::newRow("string cut to size") << "S"
                                        << "abcdefg"
                                        << "abcde"
                                        << "abcde" << false;
    QTest::newRow("string cut by characters")
        << "S" << QString::fromUtf8("é東😀xyz!") << QString::fromUtf8("é東😀xy")
        << QString::fromUtf8("é東😀xy") << false;
    QTest::newRow("string empty is null") << "S"
                                          << ""
                                          << ""
                                          << "" << false;
    QTest::newRow("integer") << "I"
                             << "-42"
                             << "-42"
                             << "-42" << false;
    QTest::newRow("integer with plus") << "I"
                                       << "+5"
                                       << "5"
                                       << "5" << false;
    QTest::newRow("integer highest") << "I"
                                     << "2147483647"
                                     << "2147483647"
                                     << "2147483647" << false;
    QTest::newRow("integer over range") << "I"
                                        << "2147483648"
                                        << "2147483648 is not a valid value for field 'I'. The "
                                           "allowed range is -2147483648 to 2147483647"
                                        << "" << true;
    QTest::newRow("integer not a number") << "I"
                                          << "12a"
                                          << "'12a' is not a valid integer value"
                                          << "" << true;
    QTest::newRow("smallint range")
        << "SM"
        << "40000"
        << "40000 is not a valid value for field 'SM'. The allowed range is -32768 to 32767"
        << "" << true;
    QTest::newRow("float") << "F"
                           << "12.5"
                           << "12.5"
                           << "12.5" << false;
    QTest::newRow("float exponent") << "F"
                                    << "1e20"
                                    << "1E20"
                                    << "1E20" << false;
    QTest::newRow("float small, fixed") << "F"
                                        << "0.000012"
                                        << "0.000012"
                                        << "0.000012" << false;
    QTest::newRow("float smaller") << "F"
                                   << "-0.0000012"
                                   << "-1.2E-6"
                                   << "-1.2E-6" << false;
    QTest::newRow("float fifteen digits") << "F"
                                          << "123456789012345678"
                                          << "1.23456789012346E17"
                                          << "1.23456789012346E17" << false;
    QTest::newRow("float not a number") << "F"
                                        << "1,5"
                                        << "'1,5' is not a valid floating point value"
                                        << "" << true;
    QTest::newRow("currency") << "M"
                              << "-3"
                              << "-$3.00"
                              << "-3.00" << false;
    QTest::newRow("currency rounding shown only") << "M"
                                                  << "1172.775000000000091"
                                                  << "$1,172.78"
                                                  << "1172.78" << false;
    QTest::newRow("date and time") << "D"
                                   << "2025-12-31 23:59:58"
                                   << "2025-12-31 23:59:58"
                                   << "2025-12-31 23:59:58" << false;
    QTest::newRow("date at midnight alone") << "D"
                                            << "2025-01-02"
                                            << "2025-01-02"
                                            << "2025-01-02" << false;
    QTest::newRow("invalid date") << "D"
                                  << "2025-02-30"
                                  << "'2025-02-30' is not a valid date and time"
                                  << "" << true;
    QTest::newRow("date column") << "DA"
                                 << "2025-01-02"
                                 << "2025-01-02"
                                 << "2025-01-02" << false;
    QTest::newRow("time column") << "T"
                                 << "7:05"
                                 << "07:05:00"
                                 << "07:05:00" << false;
}

// For a failing row the handler compares the message and returns, so Post is not reached.
// Otherwise the display text is checked twice, before Post and after the value has come back from
// the database, so that a loss in storage would show.
void TestFields::typedText() {
    QFETCH(QString, column);
    QFETCH(QString, typed);
    QFETCH(QString, display);
    QFETCH(QString, edit);
    QFETCH(bool, fails);
    OpenTable();
    c->table->Edit();
    TField* f = c->table->FieldByName(column.toStdString());
    try {
        f->SetText(typed.toStdString());
        QVERIFY2(!fails, "no exception");
    } catch (const EDatabaseError& e) {
        QVERIFY2(fails, e.what());
        QCOMPARE(QString::fromStdString(e.Message()), display);
        return;
    }
    QCOMPARE(QString::fromStdString(f->DisplayText()), display);
    QCOMPARE(QString::fromStdString(f->Text()), edit);
    // Of the typed texts, only the empty one may leave the field null.
    QCOMPARE(f->IsNull(), typed.isEmpty());
    c->table->Post();  // and back from the database
    QCOMPARE(QString::fromStdString(f->DisplayText()), display);
}

void TestFields::textCutToWidth_data() {
    // S is 5 characters wide; held is what the row holds before the edit
    // (another program may have stored more).
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("within the width") << "abc"
                                      << "hello"
                                      << "hello";
    QTest::newRow("more characters") << "abc"
                                     << "abcdefg"
                                     << "abcde";
    QTest::newRow("more bytes, as many characters") << "abc"
                                                    << "èéêëì"
                                                    << "èéêëì";
    QTest::newRow("more characters, more bytes") << "abc"
                                                 << "èéêëìí"
                                                 << "èéêëì";
    QTest::newRow("held beyond the width, typed within it") << "abcdefgh"
                                                            << "zyxwvu"
                                                            << "zyxwvu";
    QTest::newRow("held beyond the width, typed beyond that") << "abcdefgh"
                                                              << "123456789"
                                                              << "12345678";
    QTest::newRow("shorter over longer") << "abcde"
                                         << "x"
                                         << "x";
    QTest::newRow("empty") << "abc"
                           << ""
                           << "<null>";
}

void TestFields::textCutToWidth() {
    QFETCH(QString, held);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    c->db.Exec("UPDATE KINDS SET S = '" + held.toStdString() + "' WHERE ID = 1");
    OpenTable();
    TField* s = c->table->FieldByName("S");
    c->table->Edit();
    s->SetAsString(typed.toStdString());
    QCOMPARE(QString::fromStdString(s->AsString()), stored == "<null>" ? QString() : stored);
    c->table->Post();
    QCOMPARE(c->db.Query("SELECT coalesce(S, '<null>') FROM KINDS WHERE ID = 1"),
             std::vector<std::string>{stored.toStdString()});
}

void TestFields::nullReads() {
    OpenTable();
    c->table->Last();  // the row of nulls
    for (TField* f : c->table->Fields()) {
        // ID is the primary key and has a value even in this row.
        if (f->FieldName() == "ID") continue;
        QVERIFY(f->IsNull());
        // Reading a null must not throw: numbers read as 0 and texts as empty, so only IsNull
        // tells a null from a stored zero.
        QCOMPARE(f->AsInteger(), 0);
        QCOMPARE(f->AsFloat(), 0.0);
        QCOMPARE(QString::fromStdString(f->AsString()), QString());
        QCOMPARE(QString::fromStdString(f->DisplayText()), QString());
        QCOMPARE(QString::fromStdString(f->Text()), QString());
    }
}

void TestFields::floatFormats_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("edit");
    QTest::newRow("12.5") << 12.5 << "12.5%"
                          << "12.5";
    QTest::newRow("whole") << 12.0 << "12%"
                           << "12";
    QTest::newRow("rounded to one decimal") << 12.46 << "12.5%"
                                            << "12.5";
    QTest::newRow("below one") << 0.5 << "0.5%"
                               << ".5";
    QTest::newRow("negative, a tie away from zero") << -7.25 << "-7.3%"
                                                    << "-7.3";
    QTest::newRow("just below a tie") << 7.2499999999999991 << "7.2%"
                                      << "7.2";
}

void TestFields::floatFormats() {
    QFETCH(double, value);
    QFETCH(QString, display);
    QFETCH(QString, edit);
    OpenTable();
    auto* f = static_cast<TFloatField*>(c->table->FieldByName("F"));
    // The '%' is plain text in the format, so 12.5 shows as 12.5% and not as 1250%.
    f->SetDisplayFormat("#0.#%");
    f->SetEditFormat("##.#");
    f->SetPrecision(3);
    c->table->Edit();
    f->SetAsFloat(value);
    QCOMPARE(f->AsFloat(), value);  // the percent sign does not scale
    QCOMPARE(QString::fromStdString(f->DisplayText()), display);
    QCOMPARE(QString::fromStdString(f->Text()), edit);
}

// Precision is kept within 2 to 15, with 15 at the start; a value outside is moved to the nearer
// limit without an error.
void TestFields::precisionIsClamped() {
    TFloatField f(nullptr);
    QCOMPARE(f.Precision(), 15);
    f.SetPrecision(1);
    QCOMPARE(f.Precision(), 2);
    f.SetPrecision(40);
    QCOMPARE(f.Precision(), 15);
    OpenTable();
    auto* field = static_cast<TFloatField*>(c->table->FieldByName("F"));
    field->SetPrecision(3);
    c->table->Edit();
    field->SetAsFloat(12.345);
    QCOMPARE(QString::fromStdString(field->DisplayText()), QString("12.3"));
    // Five digits before the point are more than the precision of 3 allows, so the text changes to
    // an exponent and 9.8765 is rounded to 9.88.
    field->SetAsFloat(98765);
    QCOMPARE(QString::fromStdString(field->DisplayText()), QString("9.88E4"));
}

void TestFields::propertiesByName() {
    using K = PropertyValue::Kind;
    TestModule module;
    auto* discount = new TFloatField(&module);
    QVERIFY(discount->SetProperty("FieldName", Value(K::String, "Discount")));
    QVERIFY(discount->SetProperty("DisplayFormat", Value(K::String, "#0.#%")));
    QVERIFY(discount->SetProperty("EditFormat", Value(K::String, "##.#")));
    QVERIFY(discount->SetProperty("Precision", Value(K::Integer, {}, 3)));
    QVERIFY(discount->SetProperty("Visible", Value(K::Boolean, {}, 0, false)));
    QVERIFY(discount->SetProperty("Required", Value(K::Boolean, {}, 0, true)));
    QCOMPARE(QString::fromStdString(discount->FieldName()), QString("Discount"));
    QCOMPARE(discount->Precision(), 3);
    QVERIFY(!discount->Visible() && discount->Required());
    QVERIFY(!discount->SetProperty("Colour", Value(K::String, "red")));
    QVERIFY_THROWS_EXCEPTION(Exception, discount->SetProperty("Precision", Value(K::String, "3")));

    auto* company = new TStringField(&module);
    QCOMPARE(company->Size(), 20);
    QVERIFY(company->SetProperty("FieldKind", Value(K::Identifier, "fkLookup")));
    QVERIFY(company->SetProperty("KeyFields", Value(K::String, "CustNo")));
    QVERIFY(company->SetProperty("LookupKeyFields", Value(K::String, "CustNo")));
    QVERIFY(company->SetProperty("LookupResultField", Value(K::String, "Company")));
    QVERIFY(company->SetProperty("LookupCache", Value(K::Boolean)));
    QVERIFY(company->IsReferenceProperty("LookupDataSet"));
    auto* lookup = new TTable(&module);
    company->SetReference("LookupDataSet", lookup);
    QCOMPARE(company->LookupDataSet(), static_cast<TDataSet*>(lookup));
    QCOMPARE(company->FieldKind(), TFieldKind::fkLookup);
    QVERIFY_THROWS_EXCEPTION(Exception,
                             company->SetProperty("FieldKind", Value(K::Identifier, "fkOther")));
    delete lookup;  // the reference is dropped with it
    QVERIFY(!company->LookupDataSet());

    auto* money = new TCurrencyField(&module);
    QVERIFY(money->Currency());
    QVERIFY(money->SetProperty("Currency", Value(K::Boolean, {}, 0, false)));
    QVERIFY(!money->Currency());
    QCOMPARE(QString(money->ClassName()), QString("TCurrencyField"));
}

void TestFields::lookupSetAgainLeavesNoLinkToTheOldTable() {
    // Whichever goes first afterwards, nothing keeps a pointer to the old
    // table (the sanitizer build sees any use of it).
    for (bool fieldFirst : {false, true}) {
        // None of the three has an owner, so the test alone decides the order in which they are
        // destroyed.
        auto field = std::make_unique<TFloatField>(nullptr);
        auto old = std::make_unique<TTable>(nullptr);
        auto lookup = std::make_unique<TTable>(nullptr);
        field->SetLookupDataSet(old.get());
        field->SetLookupDataSet(lookup.get());
        // The old table's destruction must not clear the reference, which by now belongs to the
        // new table.
        old.reset();
        QCOMPARE(field->LookupDataSet(), static_cast<TDataSet*>(lookup.get()));
        if (fieldFirst) {
            // In this order the lookup table dies at the end of the loop body, when the field is
            // already gone and must no longer be notified.
            field.reset();
        } else {
            lookup.reset();
            QVERIFY(!field->LookupDataSet());
        }
    }
}

void TestFields::storedFieldObjects() {
    auto* s = new TStringField(c->module.get());
    s->SetName("KindsS");
    // The lower-case name still finds column S, and FieldByName("S") returns this very object.
    s->SetFieldName("s");
    s->SetSize(3);
    // The module owns the field; this call is what puts it into the table's list, and it has to
    // happen before Open.
    s->SetParentComponent(c->table);
    auto* m = new TFloatField(c->module.get());  // Float serves a Currency column
    m->SetFieldName("M");
    m->SetParentComponent(c->table);
    OpenTable();
    QCOMPARE(c->table->Fields().size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(s->AsString()), QString("abc"));
    QCOMPARE(m->AsFloat(), 1234.5);
    // The field's class decides the format: a plain TFloatField shows the MONEY column without
    // sign, groups or fixed decimals.
    QCOMPARE(QString::fromStdString(m->DisplayText()), QString("1234.5"));
    QCOMPARE(QString::fromStdString(c->table->FieldByName("S")->Name()), QString("KindsS"));
    try {
        c->table->FieldByName("I");
        QFAIL("no exception");
    } catch (const EDatabaseError& e) {
        QCOMPARE(QString::fromStdString(e.Message()), QString("Table1: Field 'I' not found"));
    }
    c->table->Edit();
    // The stored field's Size of 3 applies, not the column's 5, so "wxyz" is stored as "wxy".
    s->SetAsString("wxyz");
    c->table->Post();
    QCOMPARE(c->db.Query("SELECT S FROM KINDS WHERE ID = 1"), std::vector<std::string>{"wxy"});
    c->table->Close();
    QCOMPARE(c->table->Fields().size(), std::size_t(2));  // stored fields stay
    // A deleted field takes itself out of the table's list, so the table keeps no pointer to it.
    delete s;
    QCOMPARE(c->table->Fields().size(), std::size_t(1));
}

void TestFields::storedFieldMismatch_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing column") << "string"
                                    << "NOPE"
                                    << "Table1: Field 'NOPE' not found";
    QTest::newRow("integer on text")
        << "integer"
        << "S"
        << "Table1: Type mismatch for field 'S', expecting: Integer actual: String";
    QTest::newRow("string on float")
        << "string"
        << "F"
        << "Table1: Type mismatch for field 'F', expecting: String actual: Float";
    QTest::newRow("float on datetime")
        << "float"
        << "D"
        << "Table1: Type mismatch for field 'D', expecting: Float actual: DateTime";
}

// The field is attached before Open, which compares it with the column and raises on the first
// disagreement, leaving the table closed. The module owns the field, so the test does not delete
// it.
void TestFields::storedFieldMismatch() {
    QFETCH(QString, kind);
    QFETCH(QString, column);
    QFETCH(QString, message);
    TField* f = nullptr;
    if (kind == "string") f = new TStringField(c->module.get());
    if (kind == "integer") f = new TIntegerField(c->module.get());
    if (kind == "float") f = new TFloatField(c->module.get());
    f->SetFieldName(column.toStdString());
    f->SetParentComponent(c->table);
    try {
        c->table->Open();
        QFAIL("no exception");
    } catch (const EDatabaseError& e) {
        QCOMPARE(QString::fromStdString(e.Message()), message);
    }
    QVERIFY(!c->table->Active());
}

void TestFields::calculatedFields() {
    for (const char* name : {"I", "F"}) {
        TField* f = std::string(name) == "I"
                        ? static_cast<TField*>(new TIntegerField(c->module.get()))
                        : new TFloatField(c->module.get());
        f->SetFieldName(name);
        f->SetParentComponent(c->table);
    }
    auto* twice = new TFloatField(c->module.get());
    twice->SetFieldName("Twice");
    twice->SetFieldKind(TFieldKind::fkCalculated);
    twice->SetParentComponent(c->table);
    TField* i = c->table->Fields()[0];
    int runs = 0;
    c->table->SetOnCalcFields([&](TComponent* sender) {
        QCOMPARE(sender, static_cast<TComponent*>(c->table));
        QCOMPARE(c->table->State(), TDataSetState::dsCalcFields);
        ++runs;
        twice->SetAsFloat(i->AsFloat() * 2);
    });
    OpenTable();
    QCOMPARE(twice->AsFloat(), 14.0);
    QVERIFY(!twice->CanModify());
    c->table->Next();
    QCOMPARE(twice->AsFloat(), 0.0);  // null I reads 0
    c->table->First();
    c->table->Edit();
    QVERIFY(!c->table->Modified());
    const int before = runs;
    i->SetAsInteger(10);
    QCOMPARE(runs, before + 1);
    QCOMPARE(twice->AsFloat(), 20.0);
    QCOMPARE(QString::fromStdString([&] {
                 try {
                     twice->SetAsFloat(1);
                 } catch (const Exception& e) {
                     return e.Message();
                 }
                 return std::string();
             }()),
             QString("Field 'Twice' cannot be modified"));
    c->table->Cancel();
    QCOMPARE(twice->AsFloat(), 14.0);
    c->table->Insert();
    QVERIFY(twice->IsNull());  // until the first calculation
    c->table->SetAutoCalcFields(false);
    i->SetAsInteger(3);
    QVERIFY(twice->IsNull());
}

QTEST_GUILESS_MAIN(TestFields)
#include "tst_fields.moc"
