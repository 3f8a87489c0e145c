// Test modules: a data module and a form whose description text the test
// sets before creating them (NextDescription), with the event methods
// ModuleCreate, ModuleDestroy and Fire. Created through TApplication.
#pragma once

#include "framework/app/datamodule.h"
#include "framework/app/form.h"

#include <string>

namespace nv::test {

class TThing;

// The text the next test module reads (named tests/module.desc).
std::string& NextDescription();

// What the next module's OnCreate does: nothing, throw an Exception with
// this message, or throw EAbort.
enum class CreateAction { Nothing, Throw, Abort };
CreateAction& NextCreateAction();

class TTestModule : public TDataModule {
public:
    explicit TTestModule(TComponent* owner);
    const char* ClassName() const override { return "TTestModule"; }

    bool constructingAtCreate = false;
    int creates = 0;
    int fires = 0;

private:
    CreateAction action_;
};

// Binds the member Thing1 (which must exist and be a TThing).
class TBoundModule : public TDataModule {
public:
    explicit TBoundModule(TComponent* owner);
    const char* ClassName() const override { return "TBoundModule"; }
    void BindMembers() override;

    TThing* Thing1 = nullptr;
};

class TTestForm : public TForm {
public:
    explicit TTestForm(TComponent* owner);
    const char* ClassName() const override { return "TTestForm"; }

    int creates = 0;
    int fires = 0;
};

}  // namespace nv::test
