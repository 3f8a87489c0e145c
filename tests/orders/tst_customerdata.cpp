// Tests of the order-entry data module: what its description builds (the
// components in creation order, the settings of tables, fields, lookups and
// data sources), that creating it touches no database, and the pricing
// handler working through the module's field objects.
#include "orders/customerdata.h"

#include "core/exception.h"
#include "data/currencyfield.h"
#include "data/datasource.h"
#include "data/datetimefield.h"
#include "data/dberror.h"
#include "data/floatfield.h"
#include "data/integerfield.h"
#include "data/session.h"
#include "data/stringfield.h"
#include "data/table.h"
#include "fixtures/tempdb.h"
#include "framework/app/application.h"
#include "framework/standardclasses.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <cstring>

#include <memory>
#include <string>

using namespace nv;

namespace {

// Gives the word that stands for the kind in the expected field lists. An unlisted value yields
// "?", so it turns up as a readable mismatch in the compared text.
const char* KindName(TFieldKind kind) {
    switch (kind) {
    case TFieldKind::fkData: return "data";
    case TFieldKind::fkLookup: return "lookup";
    case TFieldKind::fkCalculated: return "calculated";
    }
    return "?";
}

// One field object as "Name Class FieldName kind size required visible", the
// size only for string fields.
QString Describe(const TField* f) {
    QString s = QString("%1 %2 %3 %4")
                    .arg(f->Name().c_str(), f->ClassName(), f->FieldName().c_str(),
                         KindName(f->FieldKind()));
    if (f->DataType() == TFieldType::ftString) s += QString(" %1").arg(f->Size());
    s += f->Required() ? " required" : " -";
    s += f->Visible() ? " visible" : " hidden";
    return s;
}

}  // namespace

// Fixture in which each test function gets its own temporary database path, application and data
// module from init(), all taken down by cleanup(). The database file does not exist until a test
// calls WriteDemoDatabase(), so the tests of the module's settings run without one.
class TestCustomerData : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void componentsInCreationOrder();
    void membersAreBound();
    void tables_data();
    void tables();
    void fields_data();
    void fields();
    void lookupsAndDisplaySettings();
    void dataSources();
    void creationTouchesNoDatabase();
    void pricingThroughTheModulesFields();
    void customerCompanyLookup();
    void lineItemsFollowTheCurrentOrder();
    void movingOrdersSettlesALineItemChange();
    void insertedLineItemTakesTheOrderNo();
    void requiredOrderFields();
    void destroyedWithOpenTables();

private:
    // Kept out of the slots section because QtTest would otherwise run it as a test of its own.
    void WriteDemoDatabase();

    // Declared before app_, so that by member order too the application is destroyed before the
    // database its tables may have open.
    std::unique_ptr<test::TempDb> db_;
    std::unique_ptr<TApplication> app_;
    // Not owned: the module is destroyed together with app_, after which this pointer must not be
    // used.
    TCustomerData* module_ = nullptr;
};

// QtTest runs this once, ahead of the first init(), so the classes are registered before any
// module is created.
void TestCustomerData::initTestCase() { RegisterStandardClasses(); }

// The order matters: the alias configuration is written and the session reset before the module is
// created, so that nothing from the previous test's session carries over.
void TestCustomerData::init() {
    db_ = std::make_unique<test::TempDb>();
    // The alias points at a file that does not exist: creating the module
    // must not create it, connect to it or fail because of it.
    db_->WriteConfig("[DBDEMOS]\nDRIVER=SQLITE\nPATH=" + db_->DbPath() + "\n");
    ResetSession();
    app_ = std::make_unique<TApplication>();
    // CreateForm stores the new module in the global CustomerData, which is why the next line can
    // read it back from there.
    app_->CreateForm(CustomerData);
    module_ = CustomerData;
    // When init() fails, QtTest skips the test function, so the tests use module_ without checking
    // it again.
    QVERIFY(module_);
}

// Tears down in reverse: the application and its module go first, while the session and database
// still exist for tables left open. The global would otherwise dangle, so it is cleared by hand. A
// test may already have reset app_ itself; resetting an empty pointer does nothing.
void TestCustomerData::cleanup() {
    app_.reset();
    CustomerData = nullptr;
    module_ = nullptr;
    ResetSession();
    db_.reset();
}

void TestCustomerData::componentsInCreationOrder() {
    QCOMPARE(QString(module_->Name().c_str()), QString("CustomerData"));
    QStringList tops;  // tables and data sources, each table with its field count
    int fields = 0;
    for (TComponent* c : module_->Components()) {
        if (auto* table = dynamic_cast<TTable*>(c))
            tops << QString("%1(%2)").arg(c->Name().c_str()).arg(table->Fields().size());
        else if (dynamic_cast<TDataSource*>(c))
            tops << c->Name().c_str();
        else if (dynamic_cast<TField*>(c))
            ++fields;
    }
    QCOMPARE(tops,
             (QStringList{"Customers(13)", "Orders(22)", "LineItems(9)", "Parts(7)", "OrderSource",
                          "LineItemSource", "PartSource", "CustomerLookup(13)", "PartLookup(7)"}));
    QCOMPARE(fields, 71);
    QCOMPARE(module_->Components().size(), std::size_t(80));
}

void TestCustomerData::membersAreBound() {
    // A sample across the kinds of member: tables, a data source, and stored, lookup and
    // calculated fields, including fields with serial-number names. Each pointer must lead to the
    // component of the same name.
    const std::pair<TComponent*, const char*> some[] = {
        {module_->Customers, "Customers"},
        {module_->OrdersCustCompany, "OrdersCustCompany"},
        {module_->LineItemsDiscount, "LineItemsDiscount"},
        {module_->LineItemsTotal, "LineItemsTotal"},
        {module_->PartSource, "PartSource"},
        {module_->DateTimeField1, "DateTimeField1"},
        {module_->CurrencyField2, "CurrencyField2"},
        {module_->PartLookup, "PartLookup"},
    };
    for (const auto& [member, name] : some) {
        // The null check has to come first, as the following lines dereference the member; on
        // failure the message names the member concerned.
        QVERIFY2(member, name);
        QCOMPARE(QString(member->Name().c_str()), QString(name));
        QCOMPARE(member->Owner(), module_);
    }
}

void TestCustomerData::tables_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("tableName");
    QTest::addColumn<QString>("indexFieldNames");
    QTest::addColumn<QString>("masterSource");
    QTest::addColumn<QString>("masterFields");

    QTest::newRow("Customers") << "Customers"
                               << "CUSTOMER.DB"
                               << ""
                               << ""
                               << "";
    QTest::newRow("Orders") << "Orders"
                            << "ORDERS.DB"
                            << ""
                            << ""
                            << "";
    QTest::newRow("LineItems") << "LineItems"
                               << "ITEMS.DB"
                               << "OrderNo"
                               << "OrderSource"
                               << "OrderNo";
    QTest::newRow("Parts") << "Parts"
                           << "PARTS.DB"
                           << ""
                           << ""
                           << "";
    QTest::newRow("CustomerLookup") << "CustomerLookup"
                                    << "CUSTOMER.DB"
                                    << ""
                                    << ""
                                    << "";
    QTest::newRow("PartLookup") << "PartLookup"
                                << "PARTS.DB"
                                << ""
                                << ""
                                << "";
}

void TestCustomerData::tables() {
    QFETCH(QString, table);
    QFETCH(QString, tableName);
    QFETCH(QString, indexFieldNames);
    QFETCH(QString, masterSource);
    QFETCH(QString, masterFields);

    auto* t = dynamic_cast<TTable*>(module_->FindComponent(table.toStdString()));
    // Fails both when no component has this name and when the one found is not a table, as the
    // cast gives null in either case.
    QVERIFY(t);
    QVERIFY(!t->Active());
    QCOMPARE(QString(t->DatabaseName().c_str()), QString("DBDEMOS"));
    QCOMPARE(QString(t->TableName().c_str()), tableName);
    QCOMPARE(QString(t->IndexFieldNames().c_str()), indexFieldNames);
    QCOMPARE(QString(t->IndexName().c_str()), QString());
    // A table without a master source is mapped to an empty string, so that it compares equal to
    // the empty column in its data row.
    QCOMPARE(QString(t->MasterSource() ? t->MasterSource()->Name().c_str() : ""), masterSource);
    QCOMPARE(QString(t->MasterFields().c_str()), masterFields);
    QVERIFY(t->AutoCalcFields());
    QVERIFY(!t->ReadOnly());
}

void TestCustomerData::fields_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("fields");

    const QStringList customers{
        "CustomersCustNo TFloatField CustNo data - visible",
        "CustomersCompany TStringField Company data 30 - visible",
        "CustomersAddr1 TStringField Addr1 data 30 - visible",
        "CustomersAddr2 TStringField Addr2 data 30 - visible",
        "CustomersCity TStringField City data 15 - visible",
        "CustomersState TStringField State data 20 - visible",
        "CustomersZip TStringField Zip data 10 - visible",
        "CustomersCountry TStringField Country data 20 - visible",
        "CustomersPhone TStringField Phone data 15 - visible",
        "CustomersFAX TStringField FAX data 15 - visible",
        "CustomersTaxRate TFloatField TaxRate data - visible",
        "CustomersContact TStringField Contact data 20 - visible",
        "CustomersLastInvoiceDate TDateTimeField LastInvoiceDate data - visible"};
    QTest::newRow("Customers") << "Customers" << customers;
    QTest::newRow("Orders")
        << "Orders"
        << QStringList{"OrdersOrderNo TFloatField OrderNo data - visible",
                       "OrdersCustNo TFloatField CustNo data required visible",
                       "OrdersCustCompany TStringField CustCompany lookup 20 - visible",
                       "OrdersSaleDate TDateTimeField SaleDate data - visible",
                       "OrdersShipDate TDateTimeField ShipDate data - visible",
                       "OrdersEmpNo TIntegerField EmpNo data required visible",
                       "OrdersShipToContact TStringField ShipToContact data 20 - visible",
                       "OrdersShipToAddr1 TStringField ShipToAddr1 data 30 - visible",
                       "OrdersShipToAddr2 TStringField ShipToAddr2 data 30 - visible",
                       "OrdersShipToCity TStringField ShipToCity data 15 - visible",
                       "OrdersShipToState TStringField ShipToState data 20 - visible",
                       "OrdersShipToZip TStringField ShipToZip data 10 - visible",
                       "OrdersShipToCountry TStringField ShipToCountry data 20 - visible",
                       "OrdersShipToPhone TStringField ShipToPhone data 15 - visible",
                       "OrdersShipVIA TStringField ShipVIA data 7 - visible",
                       "OrdersPO TStringField PO data 15 - visible",
                       "OrdersTerms TStringField Terms data 6 - visible",
                       "OrdersPaymentMethod TStringField PaymentMethod data 7 - visible",
                       "OrdersItemsTotal TCurrencyField ItemsTotal data - visible",
                       "OrdersTaxRate TFloatField TaxRate data - visible",
                       "OrdersFreight TCurrencyField Freight data - visible",
                       "OrdersAmountPaid TCurrencyField AmountPaid data - visible"};
    QTest::newRow("LineItems")
        << "LineItems"
        << QStringList{"LineItemsOrderNo TFloatField OrderNo data - hidden",
                       "LineItemsItemNo TFloatField ItemNo data - visible",
                       "LineItemsPartNo TFloatField PartNo data - visible",
                       "LineItemsPartName TStringField PartName lookup 20 - visible",
                       "LineItemsQty TIntegerField Qty data - visible",
                       "LineItemsPrice TCurrencyField Price lookup - visible",
                       "LineItemsDiscount TFloatField Discount data - visible",
                       "LineItemsExtendedPrice TCurrencyField ExtendedPrice calculated - visible",
                       "LineItemsTotal TCurrencyField Total calculated - visible"};
    const QStringList parts{"PartsPartNo TFloatField PartNo data - visible",
                            "PartsVendorNo TFloatField VendorNo data - visible",
                            "PartsDescription TStringField Description data 30 - visible",
                            "PartsOnHand TFloatField OnHand data - visible",
                            "PartsOnOrder TFloatField OnOrder data - visible",
                            "PartsCost TCurrencyField Cost data - visible",
                            "PartsListPrice TCurrencyField ListPrice data - visible"};
    QTest::newRow("Parts") << "Parts" << parts;

    // The lookup tables: the same columns, field objects named by class and
    // serial number across the module.
    QStringList customerLookup;
    const char* customerNames[] = {"FloatField1",   "StringField1", "StringField2", "StringField3",
                                   "StringField4",  "StringField5", "StringField6", "StringField7",
                                   "StringField8",  "StringField9", "FloatField2",  "StringField10",
                                   "DateTimeField1"};
    for (int i = 0; i < customers.size(); ++i)
        customerLookup << customerNames[i] + customers[i].mid(customers[i].indexOf(' '));
    QTest::newRow("CustomerLookup") << "CustomerLookup" << customerLookup;
    QStringList partLookup;
    const char* partNames[] = {"FloatField3", "FloatField4",    "StringField11", "FloatField5",
                               "FloatField6", "CurrencyField1", "CurrencyField2"};
    for (int i = 0; i < parts.size(); ++i)
        partLookup << partNames[i] + parts[i].mid(parts[i].indexOf(' '));
    QTest::newRow("PartLookup") << "PartLookup" << partLookup;
}

void TestCustomerData::fields() {
    QFETCH(QString, table);
    QFETCH(QStringList, fields);
    auto* t = dynamic_cast<TTable*>(module_->FindComponent(table.toStdString()));
    QVERIFY(t);
    QStringList actual;
    for (const TField* f : t->Fields()) {
        QCOMPARE(f->DataSet(), t);
        actual << Describe(f);
    }
    // Comparing whole lists catches a missing, extra or misplaced field as well as a wrong
    // setting.
    QCOMPARE(actual, fields);
}

void TestCustomerData::lookupsAndDisplaySettings() {
    struct Lookup {
        TField* field;
        TDataSet* dataSet;
        const char* keyFields;
        const char* resultField;
    };
    const Lookup lookups[] = {
        {module_->OrdersCustCompany, module_->CustomerLookup, "CustNo", "Company"},
        {module_->LineItemsPartName, module_->PartLookup, "PartNo", "Description"},
        {module_->LineItemsPrice, module_->PartLookup, "PartNo", "ListPrice"},
    };
    for (const Lookup& l : lookups) {
        QCOMPARE(l.field->LookupDataSet(), l.dataSet);
        QCOMPARE(l.field->KeyFields(), std::string(l.keyFields));
        QCOMPARE(l.field->LookupKeyFields(), std::string(l.keyFields));
        QCOMPARE(l.field->LookupResultField(), std::string(l.resultField));
    }

    TFloatField* discount = module_->LineItemsDiscount;
    QCOMPARE(discount->DisplayFormat(), std::string("#0.#%"));
    QCOMPARE(discount->EditFormat(), std::string("##.#"));
    QCOMPARE(discount->Precision(), 3);
    QVERIFY(!discount->Currency());
    // Every other floating-point field keeps the defaults.
    for (TFloatField* f :
         {static_cast<TFloatField*>(module_->LineItemsExtendedPrice),
          static_cast<TFloatField*>(module_->LineItemsTotal),
          static_cast<TFloatField*>(module_->LineItemsPrice), module_->OrdersTaxRate}) {
        QCOMPARE(f->Precision(), 15);
        QCOMPARE(f->DisplayFormat(), std::string());
        QCOMPARE(f->EditFormat(), std::string());
        QCOMPARE(f->MinValue(), 0.0);
        QCOMPARE(f->MaxValue(), 0.0);
    }
    QVERIFY(module_->LineItemsTotal->Currency());
}

void TestCustomerData::dataSources() {
    const std::pair<TDataSource*, TDataSet*> sources[] = {
        {module_->OrderSource, module_->Orders},
        {module_->LineItemSource, module_->LineItems},
        {module_->PartSource, module_->Parts},
    };
    for (const auto& [source, dataSet] : sources) {
        QCOMPARE(source->DataSet(), dataSet);
        QVERIFY(source->AutoEdit());
        QVERIFY(source->Enabled());
        // The data sources report inactive because their tables have not been opened.
        QCOMPARE(source->State(), TDataSetState::dsInactive);
    }
    QCOMPARE(module_->LineItems->MasterSource(), module_->OrderSource);
}

void TestCustomerData::creationTouchesNoDatabase() {
    for (TComponent* c : module_->Components())
        if (auto* t = dynamic_cast<TTable*>(c))
            QVERIFY2(!t->Active() && !t->Database(), c->Name().c_str());
    // This is the path the DBDEMOS alias was given in init(), so a connection made during creation
    // could have left a file here.
    QVERIFY(!QFile::exists(QString::fromStdString(db_->DbPath())));
    QVERIFY(!Session().FindDatabase("DBDEMOS"));
    // Destroying the module with its closed tables does nothing further.
    app_.reset();
    CustomerData = nullptr;
    QVERIFY(!QFile::exists(QString::fromStdString(db_->DbPath())));
}

// Fills the file behind the DBDEMOS alias by running a separate program, whose path is compiled in
// as NORVELA_MAKEDEMO. Tests call it before they open a table. The program's error output is
// forwarded to that of the test.
void TestCustomerData::WriteDemoDatabase() {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QString::fromUtf8(NORVELA_MAKEDEMO), {QString::fromStdString(db_->DbPath())});
    // Waits up to two minutes. The result is also false if the program could not be started.
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 0);
}

namespace {
// Needed because QCOMPARE on doubles allows a small relative difference, which would hide a result
// that is off in the last bit.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

// LineItems opened on the demo database with Orders closed shows every line
// item; each row is priced by LineItemsCalcFields through the field objects.
void TestCustomerData::pricingThroughTheModulesFields() {
    WriteDemoDatabase();
    TTable* items = module_->LineItems;
    items->Open();
    QVERIFY(items->Active());
    QVERIFY(!module_->Orders->Active());
    // The handler ran and stored both results, even for a price it reads as 0.
    QVERIFY(!module_->LineItemsExtendedPrice->IsNull());
    QVERIFY(!module_->LineItemsTotal->IsNull());
    // The discount shows by its formats; the percent sign does not scale it.
    QCOMPARE(module_->LineItemsDiscount->DisplayText(), std::string("12.5%"));
    QCOMPARE(module_->LineItemsDiscount->Text(), std::string("12.5"));
    if (module_->LineItemsPrice->IsNull())
        QSKIP("the data layer does not evaluate lookup fields yet");

    // Order 4001: the two worked examples.
    QCOMPARE(module_->LineItemsOrderNo->AsFloat(), 4001.0);
    QCOMPARE(module_->LineItemsPrice->AsFloat(), 100.0);
    QCOMPARE(module_->LineItemsExtendedPrice->AsFloat(), 87.5);
    QCOMPARE(module_->LineItemsTotal->AsFloat(), 262.5);
    items->Next();
    QVERIFY(SameBits(module_->LineItemsExtendedPrice->AsFloat(),
                     1172.77500000000009094947017729282379150390625));
    QVERIFY(
        SameBits(module_->LineItemsTotal->AsFloat(), 8209.425000000001091393642127513885498046875));
    // Shown with two currency decimals, rounding the text only.
    QCOMPARE(module_->LineItemsExtendedPrice->DisplayText(), std::string("$1,172.78"));
    QCOMPARE(module_->LineItemsTotal->DisplayText(), std::string("$8,209.43"));
    QCOMPARE(module_->LineItemsDiscount->DisplayText(), std::string("5%"));

    // Order 4002: a null discount keeps the price; the 25-character
    // description shows cut to 20; a part that does not exist prices 0.
    items->Next();
    QCOMPARE(module_->LineItemsPartName->AsString(), std::string("Stainless Steel Trow"));
    QVERIFY(module_->LineItemsDiscount->IsNull());
    QVERIFY(
        SameBits(module_->LineItemsExtendedPrice->AsFloat(), module_->LineItemsPrice->AsFloat()));
    QCOMPARE(module_->LineItemsTotal->AsFloat(), 2 * 33.4);
    items->Next();
    QVERIFY(module_->LineItemsPrice->IsNull());
    QCOMPARE(module_->LineItemsExtendedPrice->AsFloat(), 0.0);
    QCOMPARE(module_->LineItemsTotal->AsFloat(), 0.0);

    // A new quantity under edit reprices the row at once; posting writes the
    // quantity only.
    items->First();
    items->Edit();
    module_->LineItemsQty->SetAsInteger(4);
    QCOMPARE(items->State(), TDataSetState::dsEdit);
    QCOMPARE(module_->LineItemsTotal->AsFloat(), 350.0);
    items->Post();
    QCOMPARE(db_->Query("SELECT Qty FROM \"ITEMS.DB\" WHERE OrderNo = 4001 AND ItemNo = 1"),
             std::vector<std::string>{"4"});
    QCOMPARE(module_->LineItemsTotal->AsFloat(), 350.0);

    // An overflowing product ends the assignment with the overflow error.
    items->Edit();
    try {
        module_->LineItemsDiscount->SetAsFloat(-1e308);
        QFAIL("no overflow raised");
    } catch (const EOverflow& e) {
        QCOMPARE(e.Message(), std::string("Floating point overflow"));
    }
    items->Cancel();
    items->Close();
}

// Opening Orders opens CustomerLookup; the company is cut to the lookup
// field's 20 characters, and an unknown customer gives null.
void TestCustomerData::customerCompanyLookup() {
    WriteDemoDatabase();
    TTable* orders = module_->Orders;
    QVERIFY(!module_->CustomerLookup->Active());
    orders->Open();
    QVERIFY(module_->CustomerLookup->Active());
    QVERIFY(!module_->OrdersCustCompany->IsNull());

    orders->Next();
    orders->Next();  // order 4003, of the customer with the 25-character name
    QCOMPARE(module_->OrdersOrderNo->AsFloat(), 4003.0);
    QCOMPARE(module_->OrdersCustCompany->AsString(), std::string("Thistledown Nursery "));
    while (!orders->Eof() && module_->OrdersOrderNo->AsFloat() != 4018.0) orders->Next();
    QCOMPARE(module_->OrdersCustNo->AsFloat(), 9999.0);
    QVERIFY(module_->OrdersCustCompany->IsNull());
    QCOMPARE(module_->OrdersCustCompany->DisplayText(), std::string());

    orders->Close();
    QVERIFY(module_->CustomerLookup->Active());
    // With the lookup table closed, rows read afterwards have no company.
    orders->Open();
    module_->CustomerLookup->Close();
    orders->Next();
    QVERIFY(module_->OrdersCustCompany->IsNull());
}

namespace {
int CountRows(TDataSet* dataSet) {
    int n = 0;
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) ++n;
    return n;
}
}  // namespace

void TestCustomerData::lineItemsFollowTheCurrentOrder() {
    WriteDemoDatabase();
    // Taken from the database itself, so the test does not depend on how many line items the demo
    // data holds.
    const int all = std::stoi(db_->Query("SELECT count(*) FROM \"ITEMS.DB\"").front());
    TTable* items = module_->LineItems;
    items->Open();
    QCOMPARE(CountRows(items), all);

    module_->Orders->Open();
    // Opening Orders is enough to restrict the already open LineItems to the first order; the test
    // does not reopen it. Closing Orders further down lifts the restriction again.
    QCOMPARE(CountRows(items), 2);
    QCOMPARE(module_->LineItemsOrderNo->AsFloat(), 4001.0);
    module_->Orders->Next();
    QCOMPARE(CountRows(items), 2);
    QCOMPARE(module_->LineItemsOrderNo->AsFloat(), 4002.0);

    module_->Orders->Close();
    QCOMPARE(CountRows(items), all);
}

void TestCustomerData::movingOrdersSettlesALineItemChange() {
    WriteDemoDatabase();
    module_->Orders->Open();
    TTable* items = module_->LineItems;
    items->Open();
    items->Edit();
    module_->LineItemsQty->SetAsInteger(9);
    // Moves the master while the line item is still being edited. The change must be posted, not
    // dropped, and to the line of order 4001 it was made on, before LineItems switches to order
    // 4002.
    module_->Orders->Next();
    QCOMPARE(items->State(), TDataSetState::dsBrowse);
    QCOMPARE(db_->Query("SELECT Qty FROM \"ITEMS.DB\" WHERE OrderNo = 4001 AND ItemNo = 1"),
             std::vector<std::string>{"9"});
    QCOMPARE(module_->LineItemsOrderNo->AsFloat(), 4002.0);
}

void TestCustomerData::insertedLineItemTakesTheOrderNo() {
    WriteDemoDatabase();
    module_->Orders->Open();
    module_->Orders->Next();
    TTable* items = module_->LineItems;
    items->Open();
    items->Insert();
    // The number comes from the current order, the second one after the Next() above, without
    // being assigned by the test.
    QCOMPARE(module_->LineItemsOrderNo->AsFloat(), 4002.0);
    // Setting the order number calculated the row: no part, no quantity.
    QVERIFY(!module_->LineItemsTotal->IsNull());
    QCOMPARE(module_->LineItemsTotal->AsFloat(), 0.0);
    items->Cancel();
}

void TestCustomerData::requiredOrderFields() {
    WriteDemoDatabase();
    TTable* orders = module_->Orders;
    orders->Open();
    orders->Insert();
    module_->OrdersOrderNo->SetAsFloat(9001);
    const char* expected[] = {"Field 'CustNo' must have a value",
                              "Field 'EmpNo' must have a value"};
    for (const char* message : expected) {
        try {
            orders->Post();
            QFAIL("posted without a required value");
        } catch (const EDatabaseError& e) {
            QCOMPARE(e.Message(), std::string(message));
        }
        QCOMPARE(orders->State(), TDataSetState::dsInsert);
        module_->OrdersCustNo->SetAsFloat(1221);
    }
    QCOMPARE(db_->Query("SELECT count(*) FROM \"ORDERS.DB\" WHERE OrderNo = 9001"),
             std::vector<std::string>{"0"});
    orders->Cancel();
}

// Shutdown with the tables open: the components go after the module's own
// destructor, and no row may be priced on the half-destroyed module (the
// sanitizer build reports it if one is).
void TestCustomerData::destroyedWithOpenTables() {
    WriteDemoDatabase();
    module_->Orders->Open();
    module_->LineItems->Open();
    module_->LineItems->Edit();
    // Leaves an unposted change behind, so the module is destroyed with a row still being edited,
    // not merely with open tables.
    module_->LineItemsQty->SetAsInteger(5);
    app_.reset();
    CustomerData = nullptr;
    module_ = nullptr;
}

// The generated main runs the slots in declaration order, feeding tables() and fields() from their
// _data functions. The moc output is included below because a class with Q_OBJECT is defined in
// this source file rather than in a header.
QTEST_MAIN(TestCustomerData)
#include "tst_customerdata.moc"
