// TCustomerData: the module's member binding and its one event handler,
// the line-item pricing of LineItems.
#include "orders/customerdata.h"

#include "data/currencyfield.h"
#include "data/datasource.h"
#include "data/datetimefield.h"
#include "data/floatfield.h"
#include "data/integerfield.h"
#include "data/stringfield.h"
#include "data/table.h"
#include "orders/lineitempricing.h"

namespace nv {

// Connects the data module to its named components and prices the rows of LineItems. The
// constructor sets the description resource and registers the calculation handler under its name,
// and BindMembers ties the member pointers to components. When a row is calculated,
// LineItemsCalcFields wraps five of those bound fields in a LineItemRow and passes it to the
// pricing rule, which sees only that interface. Binding therefore has to come before the first
// calculation, and the destructor detaches the handler before the module goes.
TCustomerData* CustomerData = nullptr;

namespace {

// The pricing rule's view of the row of LineItems being calculated: each
// call is one read or write of the field object.
class LineItemRow : public orders::TLineItemFields {
public:
    LineItemRow(TField& discount, TField& price, TField& extendedPrice, TField& qty, TField& total)
        : discount_(discount),
          price_(price),
          extendedPrice_(extendedPrice),
          qty_(qty),
          total_(total) {}

    double Discount() override { return discount_.AsFloat(); }
    double Price() override { return price_.AsFloat(); }
    void SetExtendedPrice(double value) override { extendedPrice_.SetAsFloat(value); }
    // The quantity is read as an integer, while the other values are floating point.
    std::int32_t Qty() override { return qty_.AsInteger(); }
    // Reads the field again instead of remembering the value last set, so the rule continues with
    // what the field actually holds after SetExtendedPrice.
    double ExtendedPrice() override { return extendedPrice_.AsFloat(); }
    void SetTotal(double value) override { total_.SetAsFloat(value); }

private:
    TField& discount_;
    TField& price_;
    TField& extendedPrice_;
    TField& qty_;
    TField& total_;
};

}  // namespace

// The handler is registered by name, and the string has to match the one used to look it up. The
// lambda drops its component argument and captures this, so it may be called only while the module
// exists.
TCustomerData::TCustomerData(TComponent* owner) : TDataModule(owner) {
    SetDescriptionResource(":/orders/customerdata.desc");
    RegisterMethod("LineItemsCalcFields", [this](TComponent*) { LineItemsCalcFields(); });
}

// The dataset is looked up by name, not through the LineItems member, so this also works if
// BindMembers has not run. A missing component, or one that is not a dataset, gives null from the
// cast and there is nothing to detach.
TCustomerData::~TCustomerData() {
    // The components outlive this destructor (the component base destroys
    // them), and an open LineItems may still calculate rows while they go,
    // for instance when its master source is destroyed. The handler must
    // not run on a module that is no longer whole.
    if (auto* items = dynamic_cast<TDataSet*>(FindComponent("LineItems")))
        items->SetOnCalcFields(nullptr);
}

// Each call pairs a member with the component of that name. The compiler can't check the string
// against the member, so renaming a component means changing its string here too, and a new member
// needs its own line before it can be used.
void TCustomerData::BindMembers() {
    Bind(Customers, "Customers");
    Bind(CustomersCustNo, "CustomersCustNo");
    Bind(CustomersCompany, "CustomersCompany");
    Bind(CustomersAddr1, "CustomersAddr1");
    Bind(CustomersAddr2, "CustomersAddr2");
    Bind(CustomersCity, "CustomersCity");
    Bind(CustomersState, "CustomersState");
    Bind(CustomersZip, "CustomersZip");
    Bind(CustomersCountry, "CustomersCountry");
    Bind(CustomersPhone, "CustomersPhone");
    Bind(CustomersFAX, "CustomersFAX");
    Bind(CustomersTaxRate, "CustomersTaxRate");
    Bind(CustomersContact, "CustomersContact");
    Bind(CustomersLastInvoiceDate, "CustomersLastInvoiceDate");
    Bind(Orders, "Orders");
    Bind(OrdersOrderNo, "OrdersOrderNo");
    Bind(OrdersCustNo, "OrdersCustNo");
    Bind(OrdersCustCompany, "OrdersCustCompany");
    Bind(OrdersSaleDate, "OrdersSaleDate");
    Bind(OrdersShipDate, "OrdersShipDate");
    Bind(OrdersEmpNo, "OrdersEmpNo");
    Bind(OrdersShipToContact, "OrdersShipToContact");
    Bind(OrdersShipToAddr1, "OrdersShipToAddr1");
    Bind(OrdersShipToAddr2, "OrdersShipToAddr2");
    Bind(OrdersShipToCity, "OrdersShipToCity");
    Bind(OrdersShipToState, "OrdersShipToState");
    Bind(OrdersShipToZip, "OrdersShipToZip");
    Bind(OrdersShipToCountry, "OrdersShipToCountry");
    Bind(OrdersShipToPhone, "OrdersShipToPhone");
    Bind(OrdersShipVIA, "OrdersShipVIA");
    Bind(OrdersPO, "OrdersPO");
    Bind(OrdersTerms, "OrdersTerms");
    Bind(OrdersPaymentMethod, "OrdersPaymentMethod");
    Bind(OrdersItemsTotal, "OrdersItemsTotal");
    Bind(OrdersTaxRate, "OrdersTaxRate");
    Bind(OrdersFreight, "OrdersFreight");
    Bind(OrdersAmountPaid, "OrdersAmountPaid");
    Bind(LineItems, "LineItems");
    Bind(LineItemsOrderNo, "LineItemsOrderNo");
    Bind(LineItemsItemNo, "LineItemsItemNo");
    Bind(LineItemsPartNo, "LineItemsPartNo");
    Bind(LineItemsPartName, "LineItemsPartName");
    // This and the next four fields, apart from none between them, are what LineItemsCalcFields
    // dereferences.
    Bind(LineItemsQty, "LineItemsQty");
    Bind(LineItemsPrice, "LineItemsPrice");
    Bind(LineItemsDiscount, "LineItemsDiscount");
    Bind(LineItemsExtendedPrice, "LineItemsExtendedPrice");
    Bind(LineItemsTotal, "LineItemsTotal");
    Bind(Parts, "Parts");
    Bind(PartsPartNo, "PartsPartNo");
    Bind(PartsVendorNo, "PartsVendorNo");
    Bind(PartsDescription, "PartsDescription");
    Bind(PartsOnHand, "PartsOnHand");
    Bind(PartsOnOrder, "PartsOnOrder");
    Bind(PartsCost, "PartsCost");
    Bind(PartsListPrice, "PartsListPrice");
    Bind(OrderSource, "OrderSource");
    Bind(LineItemSource, "LineItemSource");
    Bind(PartSource, "PartSource");
    Bind(CustomerLookup, "CustomerLookup");
    Bind(FloatField1, "FloatField1");
    Bind(StringField1, "StringField1");
    Bind(StringField2, "StringField2");
    Bind(StringField3, "StringField3");
    Bind(StringField4, "StringField4");
    Bind(StringField5, "StringField5");
    Bind(StringField6, "StringField6");
    Bind(StringField7, "StringField7");
    Bind(StringField8, "StringField8");
    Bind(StringField9, "StringField9");
    Bind(FloatField2, "FloatField2");
    Bind(StringField10, "StringField10");
    Bind(DateTimeField1, "DateTimeField1");
    Bind(PartLookup, "PartLookup");
    Bind(FloatField3, "FloatField3");
    Bind(FloatField4, "FloatField4");
    Bind(StringField11, "StringField11");
    Bind(FloatField5, "FloatField5");
    Bind(FloatField6, "FloatField6");
    Bind(CurrencyField1, "CurrencyField1");
    Bind(CurrencyField2, "CurrencyField2");
}

// Runs for the row being calculated and dereferences the five fields without a check, so all of
// them must be bound by then. The adapter lives on the stack for this one call; the results stay
// in the fields it writes.
void TCustomerData::LineItemsCalcFields() {
    // Same order as the LineItemRow constructor, not the order in which the fields are bound
    // above.
    LineItemRow row(*LineItemsDiscount, *LineItemsPrice, *LineItemsExtendedPrice, *LineItemsQty,
                    *LineItemsTotal);
    orders::PriceLineItem(row);
}

}  // namespace nv
