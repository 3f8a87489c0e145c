// Test modules: description text from the test, logging event methods.
#include "testmodules.h"

#include "core/exception.h"
#include "testcomponent.h"

namespace nv::test {

// Builds modules from settings the test makes beforehand in two function-local statics, which keep
// their values until set again. The constructors pass on the description text, and two of them
// also register handlers by name, which count or log their calls when the framework runs them.
std::string& NextDescription() {
    static std::string text;
    return text;
}

CreateAction& NextCreateAction() {
    static CreateAction action = CreateAction::Nothing;
    return action;
}

// The action is copied here, so changing NextCreateAction afterwards does not affect a module
// already constructed.
TTestModule::TTestModule(TComponent* owner) : TDataModule(owner), action_(NextCreateAction()) {
    SetDescriptionText("tests/module.desc", NextDescription());
    RegisterMethod("ModuleCreate", [this](TComponent*) {
        ++creates;
        constructingAtCreate = Constructing();
        Log().push_back("OnCreate:" + Name());
        // The count and the log entry are made before this, so a failed creation can still be
        // seen.
        if (action_ == CreateAction::Throw) throw Exception("Table1: Cannot open the table");
        if (action_ == CreateAction::Abort) Abort();
    });
    RegisterMethod("ModuleDestroy", [this](TComponent*) { Log().push_back("OnDestroy:" + Name()); });
    RegisterMethod("Fire", [this](TComponent*) { ++fires; });
}

TBoundModule::TBoundModule(TComponent* owner) : TDataModule(owner) {
    SetDescriptionText("tests/bound.desc", NextDescription());
}

void TBoundModule::BindMembers() { Bind(Thing1, "Thing1"); }

TTestForm::TTestForm(TComponent* owner) : TForm(owner) {
    SetDescriptionText("tests/form.desc", NextDescription());
    RegisterMethod("FormCreate", [this](TComponent*) { ++creates; });
    RegisterMethod("Fire", [this](TComponent*) { ++fires; });
}

}  // namespace nv::test
