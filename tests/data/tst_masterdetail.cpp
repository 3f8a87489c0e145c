// Stored field objects with lookups, the master-detail range and the index
// a detail table needs, on a small order-entry database of our own.
#include "data/currencyfield.h"
#include "data/dberror.h"
#include "data/floatfield.h"
#include "data/integerfield.h"
#include "data/stringfield.h"
#include "fixtures/datafixture.h"

#include <QtTest>

using namespace nv;
using namespace nv::test;

namespace {

// Builds a small order-entry database, links an orders table to its line items, and checks what
// lookup fields, a calculated total and the master-detail range show as the tables move. Each test
// gets its own Orders object, which fills the file, writes the alias and creates tables and field
// objects but opens nothing, so the test chooses the order of opening. Most tests then move or
// change one table and read the effect on the other, or query the file through db to see what was
// really written. Expected errors are turned into text here and compared as strings.
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "<no exception>";
}

template <class T>
T* AddField(TComponent* module, TTable* table, const std::string& name,
            TFieldKind kind = TFieldKind::fkData) {
    auto* f = new T(module);
    f->SetFieldName(name);
    f->SetFieldKind(kind);
    f->SetParentComponent(table);
    return f;
}

struct Orders {
    TempDb db;
    std::unique_ptr<TestModule> module = std::make_unique<TestModule>();
    TTable* orders = nullptr;
    TTable* lineItems = nullptr;
    TTable* customerLookup = nullptr;
    TTable* partLookup = nullptr;
    TDataSource* orderSource = nullptr;
    TStringField* custCompany = nullptr;
    TFloatField* itemsOrderNo = nullptr;
    TCurrencyField* price = nullptr;
    TIntegerField* qty = nullptr;
    TCurrencyField* total = nullptr;

    Orders() {
        db.Exec(
            "CREATE TABLE \"CUSTOMER.DB\" (CustNo FLOAT, Company VARCHAR(30));"
            "INSERT INTO \"CUSTOMER.DB\" VALUES (1221, 'Lago Azzurro Forniture Srl'), (1231, 'Nord "
            "Est'),"
            " (1221, 'second match');"
            "CREATE TABLE \"ORDERS.DB\" (OrderNo FLOAT, CustNo FLOAT, EmpNo INTEGER);"
            "INSERT INTO \"ORDERS.DB\" VALUES (1001, 1221, 5), (1002, 1231, 6), (1003, 9999, 7);"
            "CREATE TABLE \"PARTS.DB\" (PartNo FLOAT, Description VARCHAR(30), ListPrice MONEY);"
            "INSERT INTO \"PARTS.DB\" VALUES (900, 'Maschera subacquea grande', 100), (901, "
            "'Pinne', 20);"
            "CREATE TABLE \"ITEMS.DB\" (OrderNo FLOAT, ItemNo FLOAT, PartNo FLOAT, Qty INTEGER);"
            "CREATE INDEX ITEMS_OrderItem ON \"ITEMS.DB\" (OrderNo, ItemNo);"
            "CREATE INDEX ITEMS_OrderNo ON \"ITEMS.DB\" (OrderNo);"
            "CREATE INDEX ITEMS_Qty_Desc ON \"ITEMS.DB\" (Qty DESC);"
            "INSERT INTO \"ITEMS.DB\" VALUES (1002, 1, 901, 2), (1001, 1, 900, 3), (1001, 2, 901, "
            "1),"
            " (1003, 1, 555, 4);");
        db.WriteConfig("[DBDEMOS]\nDRIVER=SQLITE\nPATH=" + db.DbPath() + "\n");
        ResetSession();
        TComponent* m = module.get();
        customerLookup = Table("CustomerLookup", "CUSTOMER.DB");
        partLookup = Table("PartLookup", "PARTS.DB");
        orders = Table("Orders", "ORDERS.DB");
        AddField<TFloatField>(m, orders, "OrderNo");
        AddField<TFloatField>(m, orders, "CustNo")->SetRequired(true);
        custCompany = AddField<TStringField>(m, orders, "CustCompany", TFieldKind::fkLookup);
        custCompany->SetKeyFields("CustNo");
        custCompany->SetLookupDataSet(customerLookup);
        custCompany->SetLookupKeyFields("CustNo");
        custCompany->SetLookupResultField("Company");
        AddField<TIntegerField>(m, orders, "EmpNo")->SetRequired(true);
        orderSource = new TDataSource(m);
        orderSource->SetName("OrderSource");
        orderSource->SetDataSet(orders);

        lineItems = Table("LineItems", "ITEMS.DB");
        lineItems->SetIndexFieldNames("OrderNo");
        lineItems->SetMasterFields("OrderNo");
        lineItems->SetMasterSource(orderSource);
        itemsOrderNo = AddField<TFloatField>(m, lineItems, "OrderNo");
        AddField<TFloatField>(m, lineItems, "ItemNo");
        AddField<TFloatField>(m, lineItems, "PartNo");
        qty = AddField<TIntegerField>(m, lineItems, "Qty");
        price = AddField<TCurrencyField>(m, lineItems, "Price", TFieldKind::fkLookup);
        price->SetKeyFields("PartNo");
        price->SetLookupDataSet(partLookup);
        price->SetLookupKeyFields("PartNo");
        price->SetLookupResultField("ListPrice");
        total = AddField<TCurrencyField>(m, lineItems, "Total", TFieldKind::fkCalculated);
        lineItems->SetOnCalcFields(
            [this](TComponent*) { total->SetAsFloat(qty->AsInteger() * price->AsFloat()); });
    }
    ~Orders() {
        module.reset();
        DestroySession();
    }
    TTable* Table(const std::string& name, const std::string& tableName) {
        auto* t = new TTable(module.get());
        t->SetName(name);
        t->SetDatabaseName("DBDEMOS");
        t->SetTableName(tableName);
        return t;
    }
    std::vector<double> ItemOrders() {
        std::vector<double> out;
        lineItems->First();
        for (; !lineItems->Eof(); lineItems->Next())
            if (lineItems->HasRecord()) out.push_back(itemsOrderNo->AsFloat());
        return out;
    }
};

}  // namespace

class TestMasterDetail : public QObject {
    Q_OBJECT
private slots:
    void init() { o = std::make_unique<Orders>(); }
    void cleanup() { o.reset(); }

    void lookupFieldsFollowTheLookupTable();
    void lookupSettingsAreChecked();
    void rangeFollowsTheMaster();
    void detailSettlesBeforeTheMasterMoves();
    void insertedDetailTakesTheMasterKey();
    void calculatedFromLookups();
    void indexForTheDetail();
    void requiredFieldsInFieldOrder();

private:
    std::unique_ptr<Orders> o;
};

void TestMasterDetail::lookupFieldsFollowTheLookupTable() {
    QVERIFY(!o->customerLookup->Active());
    o->orders->Open();
    QVERIFY(o->customerLookup->Active());  // opened for the lookup
    QCOMPARE(QString::fromStdString(o->custCompany->AsString()),
             QString("Lago Azzurro Fornitu"));  // cut to Size 20
    QVERIFY(!o->custCompany->CanModify());
    o->customerLookup->Next();  // its own position is its own
    o->orders->Next();
    QCOMPARE(QString::fromStdString(o->custCompany->DisplayText()), QString("Nord Est"));
    QCOMPARE(QString::fromStdString(o->customerLookup->FieldByName("Company")->AsString()),
             QString("Nord Est"));
    o->orders->Next();  // no such customer
    QVERIFY(o->custCompany->IsNull());
    QCOMPARE(QString::fromStdString(o->custCompany->DisplayText()), QString());
    o->customerLookup->Close();
    o->orders->First();
    QVERIFY(o->custCompany->IsNull());
    o->orders->Close();
    o->customerLookup->Open();
    o->orders->Open();
    o->orders->Close();
    QVERIFY(o->customerLookup->Active());  // stays open
}

void TestMasterDetail::lookupSettingsAreChecked() {
    // The setter accepts a wrong name; only Open finds it. The message starts with the table that
    // was searched: CustomerLookup for the result field, Orders for the key field.
    o->custCompany->SetLookupResultField("Nome");
    QCOMPARE(QString::fromStdString(MessageOf([&] { o->orders->Open(); })),
             QString("CustomerLookup: Field 'Nome' not found"));
    QVERIFY(!o->orders->Active());
    // Put right again, so that the next failure can come only from the key field.
    o->custCompany->SetLookupResultField("Company");
    o->custCompany->SetKeyFields("CustNumber");
    QCOMPARE(QString::fromStdString(MessageOf([&] { o->orders->Open(); })),
             QString("Orders: Field 'CustNumber' not found"));
}

void TestMasterDetail::rangeFollowsTheMaster() {
    o->lineItems->Open();
    QCOMPARE(o->ItemOrders(),
             (std::vector<double>{1001, 1001, 1002, 1003}));  // index order, all rows
    o->orders->Open();
    QCOMPARE(o->ItemOrders(), (std::vector<double>{1001, 1001}));
    o->orders->Next();
    QCOMPARE(o->ItemOrders(), std::vector<double>{1002});
    o->orders->Last();
    QCOMPARE(o->ItemOrders(), std::vector<double>{1003});
    o->orders->Close();
    QCOMPARE(o->ItemOrders(), (std::vector<double>{1001, 1001, 1002, 1003}));
    o->orders->Open();
    o->lineItems->Close();
    o->lineItems->Open();  // opened under an open master: narrowed at once
    QCOMPARE(o->ItemOrders(), (std::vector<double>{1001, 1001}));
}

void TestMasterDetail::detailSettlesBeforeTheMasterMoves() {
    o->orders->Open();
    o->lineItems->Open();
    o->lineItems->Edit();
    o->qty->SetAsInteger(8);
    // The changed item has to be posted before orders moves, because the new range no longer
    // contains it.
    o->orders->Next();
    QCOMPARE(o->lineItems->State(), TDataSetState::dsBrowse);
    QCOMPARE(o->db.Query("SELECT Qty FROM \"ITEMS.DB\" WHERE OrderNo = 1001 AND ItemNo = 1"),
             std::vector<std::string>{"8"});
    o->lineItems->Edit();  // untouched: cancelled, nothing written
    o->orders->Prior();
    QCOMPARE(o->lineItems->State(), TDataSetState::dsBrowse);
    QCOMPARE(o->ItemOrders(), (std::vector<double>{1001, 1001}));
}

void TestMasterDetail::insertedDetailTakesTheMasterKey() {
    o->orders->Open();
    o->orders->Next();
    o->lineItems->Open();
    o->lineItems->Insert();
    QCOMPARE(o->itemsOrderNo->AsFloat(), 1002.0);
    QVERIFY(!o->lineItems->Modified());
    QCOMPARE(o->total->AsFloat(), 0.0);  // calculated at once, Qty still null
    QVERIFY(!o->total->IsNull());
    o->lineItems->Next();  // nothing else written: no row
    QCOMPARE(o->db.Query("SELECT COUNT(*) FROM \"ITEMS.DB\""), std::vector<std::string>{"4"});
    o->lineItems->Insert();
    o->lineItems->FieldByName("ItemNo")->SetAsInteger(2);
    o->lineItems->Post();
    QCOMPARE(o->db.Query("SELECT COUNT(*) FROM \"ITEMS.DB\" WHERE OrderNo = 1002"),
             std::vector<std::string>{"2"});
    QCOMPARE(o->ItemOrders(), (std::vector<double>{1002, 1002}));
}

void TestMasterDetail::calculatedFromLookups() {
    o->orders->Open();
    o->lineItems->Open();
    QVERIFY(o->partLookup->Active());
    // The first item of order 1001 is part 900 at 100 with Qty 3, hence a total of 300.
    QCOMPARE(o->price->AsFloat(), 100.0);
    QCOMPARE(o->total->AsFloat(), 300.0);
    QCOMPARE(QString::fromStdString(o->total->DisplayText()), QString("$300.00"));
    o->lineItems->Edit();
    o->qty->SetAsInteger(4);  // recalculated before the post
    QCOMPARE(o->total->AsFloat(), 400.0);
    // A new key value renews the lookup first and the total after it: part 901 costs 20, times Qty
    // 4 gives 80.
    o->lineItems->FieldByName("PartNo")->SetAsInteger(901);
    QCOMPARE(o->price->AsFloat(), 20.0);
    QCOMPARE(o->total->AsFloat(), 80.0);
    o->lineItems->Post();
    o->orders->Last();  // a part that does not exist: no price
    QVERIFY(o->price->IsNull());
    QCOMPARE(o->total->AsFloat(), 0.0);
}

void TestMasterDetail::indexForTheDetail() {
    o->lineItems->SetIndexFieldNames("qty");  // only a descending index on it
    QCOMPARE(QString::fromStdString(MessageOf([&] { o->lineItems->Open(); })),
             QString("LineItems: No index for fields 'qty'"));
    // Case does not matter: this finds the index on OrderNo.
    o->lineItems->SetIndexFieldNames("ORDERNO");
    // The two-field index on OrderNo and ItemNo is passed over for the exact one, so CustNo has no
    // index field to pair with.
    o->lineItems->SetMasterFields("OrderNo;CustNo");  // the exact index has one field
    o->orders->Open();
    QCOMPARE(QString::fromStdString(MessageOf([&] { o->lineItems->Open(); })),
             QString("LineItems: Field index out of range"));
    QVERIFY(!o->lineItems->Active());
}

void TestMasterDetail::requiredFieldsInFieldOrder() {
    o->orders->Open();
    o->orders->Insert();
    // The check stops at the first empty required field, in the order the fields were added:
    // CustNo before EmpNo.
    QCOMPARE(QString::fromStdString(MessageOf([&] { o->orders->Post(); })),
             QString("Field 'CustNo' must have a value"));
    o->orders->FieldByName("CustNo")->SetAsFloat(1231);
    // The lookup follows a key typed into a record that is not stored yet.
    QCOMPARE(QString::fromStdString(o->custCompany->AsString()), QString("Nord Est"));
    QCOMPARE(QString::fromStdString(MessageOf([&] { o->orders->Post(); })),
             QString("Field 'EmpNo' must have a value"));
    QCOMPARE(o->orders->State(), TDataSetState::dsInsert);
}

QTEST_GUILESS_MAIN(TestMasterDetail)
#include "tst_masterdetail.moc"
