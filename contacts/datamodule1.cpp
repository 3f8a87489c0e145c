// TDataModule1: the contact data module and its OnCreate handler.
#include "contacts/datamodule1.h"

#include "data/database.h"
#include "data/datasource.h"
#include "data/table.h"

namespace nv {

// The constructor registers the handler under its description name, and BindMembers ties the
// members to their named components, which the handler then dereferences unchecked.
TDataModule1* DataModule1 = nullptr;

TDataModule1::TDataModule1(TComponent* owner) : TDataModule(owner) {
    SetDescriptionResource(":/contacts/datamodule1.desc");
    RegisterMethod("DataModuleCreate", [this](TComponent*) { DataModuleCreate(); });
}

void TDataModule1::BindMembers() {
    Bind(Table1, "Table1");
    Bind(Database1, "Database1");
    Bind(DataSource1, "DataSource1");
}

void TDataModule1::DataModuleCreate() {
    if (!Database1->Connected()) Database1->SetConnected(true);
    // Closing first makes an already open table open afresh.
    Table1->Close();
    Table1->Open();
}

}  // namespace nv
