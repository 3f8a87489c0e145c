// TDataModule1: the contact data module. Its description holds the
// connection to the contact database (alias "nvo"), the contact table and
// the data source that the contact window binds to; its one handler opens
// the table at start-up. Owned by the application from start-up to shutdown.
#pragma once

#include "framework/app/datamodule.h"

namespace nv {

class TDatabase;
class TDataSource;
class TTable;

class TDataModule1 : public TDataModule {
public:
    explicit TDataModule1(TComponent* owner);
    const char* ClassName() const override { return "TDataModule1"; }

    TTable* Table1 = nullptr;
    TDatabase* Database1 = nullptr;
    TDataSource* DataSource1 = nullptr;

    // OnCreate: makes sure of the connection, then (re)opens the table.
    void DataModuleCreate();

protected:
    void BindMembers() override;
};

// The program-wide reference to the module.
extern TDataModule1* DataModule1;

}  // namespace nv
