// RegisterStandardClasses: the classes a description may name.
#include "framework/standardclasses.h"

#include "data/currencyfield.h"
#include "data/database.h"
#include "data/datasource.h"
#include "data/datetimefield.h"
#include "data/floatfield.h"
#include "data/integerfield.h"
#include "data/stringfield.h"
#include "data/table.h"
#include "framework/app/classregistry.h"
#include "framework/controls/label.h"
#include "framework/dbcontrols/dbedit.h"
#include "framework/dbcontrols/dbnavigator.h"

namespace nv {

void RegisterStandardClasses() {
    RegisterClass("TTable", [](TComponent* owner) -> TComponent* { return new TTable(owner); });
    RegisterClass("TDatabase",
                  [](TComponent* owner) -> TComponent* { return new TDatabase(owner); });
    RegisterClass("TDataSource",
                  [](TComponent* owner) -> TComponent* { return new TDataSource(owner); });
    RegisterClass("TStringField",
                  [](TComponent* owner) -> TComponent* { return new TStringField(owner); });
    RegisterClass("TIntegerField",
                  [](TComponent* owner) -> TComponent* { return new TIntegerField(owner); });
    RegisterClass("TFloatField",
                  [](TComponent* owner) -> TComponent* { return new TFloatField(owner); });
    RegisterClass("TCurrencyField",
                  [](TComponent* owner) -> TComponent* { return new TCurrencyField(owner); });
    RegisterClass("TDateTimeField",
                  [](TComponent* owner) -> TComponent* { return new TDateTimeField(owner); });
    RegisterClass("TLabel", [](TComponent* owner) -> TComponent* { return new TLabel(owner); });
    RegisterClass("TDBEdit", [](TComponent* owner) -> TComponent* { return new TDBEdit(owner); });
    RegisterClass("TDBNavigator",
                  [](TComponent* owner) -> TComponent* { return new TDBNavigator(owner); });
}

}  // namespace nv
