// TCustomerData: the order-entry data module. It describes the customer,
// order, line-item and parts tables on the alias "DBDEMOS", the two lookup
// tables, the master-detail link from orders to line items and the three
// data sources; every table stays closed. The application owns the module;
// the module owns its components, read from orders/customerdata.desc.
#pragma once

#include "framework/app/datamodule.h"

namespace nv {

class TCurrencyField;
class TDataSource;
class TDateTimeField;
class TFloatField;
class TIntegerField;
class TStringField;
class TTable;

class TCustomerData : public TDataModule {
public:
    explicit TCustomerData(TComponent* owner);
    ~TCustomerData() override;
    const char* ClassName() const override { return "TCustomerData"; }

    // The components, in creation order; each table with its field objects.
    TTable* Customers = nullptr;
    TFloatField* CustomersCustNo = nullptr;
    TStringField* CustomersCompany = nullptr;
    TStringField* CustomersAddr1 = nullptr;
    TStringField* CustomersAddr2 = nullptr;
    TStringField* CustomersCity = nullptr;
    TStringField* CustomersState = nullptr;
    TStringField* CustomersZip = nullptr;
    TStringField* CustomersCountry = nullptr;
    TStringField* CustomersPhone = nullptr;
    TStringField* CustomersFAX = nullptr;
    TFloatField* CustomersTaxRate = nullptr;
    TStringField* CustomersContact = nullptr;
    TDateTimeField* CustomersLastInvoiceDate = nullptr;

    TTable* Orders = nullptr;
    TFloatField* OrdersOrderNo = nullptr;
    TFloatField* OrdersCustNo = nullptr;
    TStringField* OrdersCustCompany = nullptr;
    TDateTimeField* OrdersSaleDate = nullptr;
    TDateTimeField* OrdersShipDate = nullptr;
    TIntegerField* OrdersEmpNo = nullptr;
    TStringField* OrdersShipToContact = nullptr;
    TStringField* OrdersShipToAddr1 = nullptr;
    TStringField* OrdersShipToAddr2 = nullptr;
    TStringField* OrdersShipToCity = nullptr;
    TStringField* OrdersShipToState = nullptr;
    TStringField* OrdersShipToZip = nullptr;
    TStringField* OrdersShipToCountry = nullptr;
    TStringField* OrdersShipToPhone = nullptr;
    TStringField* OrdersShipVIA = nullptr;
    TStringField* OrdersPO = nullptr;
    TStringField* OrdersTerms = nullptr;
    TStringField* OrdersPaymentMethod = nullptr;
    TCurrencyField* OrdersItemsTotal = nullptr;
    TFloatField* OrdersTaxRate = nullptr;
    TCurrencyField* OrdersFreight = nullptr;
    TCurrencyField* OrdersAmountPaid = nullptr;

    TTable* LineItems = nullptr;
    TFloatField* LineItemsOrderNo = nullptr;
    TFloatField* LineItemsItemNo = nullptr;
    TFloatField* LineItemsPartNo = nullptr;
    TStringField* LineItemsPartName = nullptr;
    TIntegerField* LineItemsQty = nullptr;
    TCurrencyField* LineItemsPrice = nullptr;
    TFloatField* LineItemsDiscount = nullptr;
    TCurrencyField* LineItemsExtendedPrice = nullptr;
    TCurrencyField* LineItemsTotal = nullptr;

    TTable* Parts = nullptr;
    TFloatField* PartsPartNo = nullptr;
    TFloatField* PartsVendorNo = nullptr;
    TStringField* PartsDescription = nullptr;
    TFloatField* PartsOnHand = nullptr;
    TFloatField* PartsOnOrder = nullptr;
    TCurrencyField* PartsCost = nullptr;
    TCurrencyField* PartsListPrice = nullptr;

    TDataSource* OrderSource = nullptr;

    TDataSource* LineItemSource = nullptr;

    TDataSource* PartSource = nullptr;

    TTable* CustomerLookup = nullptr;
    TFloatField* FloatField1 = nullptr;
    TStringField* StringField1 = nullptr;
    TStringField* StringField2 = nullptr;
    TStringField* StringField3 = nullptr;
    TStringField* StringField4 = nullptr;
    TStringField* StringField5 = nullptr;
    TStringField* StringField6 = nullptr;
    TStringField* StringField7 = nullptr;
    TStringField* StringField8 = nullptr;
    TStringField* StringField9 = nullptr;
    TFloatField* FloatField2 = nullptr;
    TStringField* StringField10 = nullptr;
    TDateTimeField* DateTimeField1 = nullptr;

    TTable* PartLookup = nullptr;
    TFloatField* FloatField3 = nullptr;
    TFloatField* FloatField4 = nullptr;
    TStringField* StringField11 = nullptr;
    TFloatField* FloatField5 = nullptr;
    TFloatField* FloatField6 = nullptr;
    TCurrencyField* CurrencyField1 = nullptr;
    TCurrencyField* CurrencyField2 = nullptr;

    // OnCalcFields of LineItems: prices the line item being calculated.
    void LineItemsCalcFields();

protected:
    void BindMembers() override;
};

// The order-entry module from its creation at start-up until shutdown.
extern TCustomerData* CustomerData;

}  // namespace nv
