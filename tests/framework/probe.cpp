// A tiny program on the framework's entry frame, run as a process by
// tst_lifecycle: "run" creates a window and a data module and runs the main
// loop (ended by a signal); "fatal" fails a module's construction at
// start-up. It prints what happens on stdout.
#include "framework/app/application.h"
#include "framework/runapplication.h"
#include "fixtures/modaldriver.h"
#include "fixtures/testcomponent.h"
#include "fixtures/testcontrol.h"
#include "fixtures/testmodules.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

using namespace nv;
using namespace nv::test;

namespace {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class TProbeData : public TDataModule {
public:
    explicit TProbeData(TComponent* owner) : TDataModule(owner) {
        SetDescriptionText("probe/data.desc", NextDescription());
        RegisterMethod("Gone", [this](TComponent*) { Say("destroyed " + Name()); });
    }
    const char* ClassName() const override { return "TProbeData"; }
};

class TProbeForm : public TForm {
public:
    explicit TProbeForm(TComponent* owner) : TForm(owner) {
        SetDescriptionText("probe/form.desc", "ProbeForm : TProbeForm {\n  Width = 234\n  Height = 241\n"
                                              "  OnDestroy = Gone\n  E : TTestEdit { Width = 100  Height = 21 }\n}\n");
        RegisterMethod("Gone", [this](TComponent*) { Say("destroyed " + Name()); });
    }
    const char* ClassName() const override { return "TProbeForm"; }
};

TProbeForm* ProbeForm = nullptr;
TProbeData* ProbeData = nullptr;
TProbeData* Failing = nullptr;

}  // namespace

int main(int argc, char** argv) {
    const bool fatal = argc > 1 && std::strcmp(argv[1], "fatal") == 0;
    RegisterTestClasses();
    RegisterTestControls();
    const int code = RunApplication(argc, argv, [fatal] {
        // Answers the fatal box (it outlives this function: owned by Qt's application).
        auto* driver = new ModalDriver(QStringLiteral("OK"));
        driver->setParent(QCoreApplication::instance());
        driver->SetInspect([](QWidget* box) {
            Say("box " + box->windowTitle().toStdString());
            if (auto* message = qobject_cast<QMessageBox*>(box)) Say("text " + message->text().toStdString());
        });
        Application->Initialize();
        Application->SetTitle("Norvela");
        Application->CreateForm(ProbeForm);
        NextDescription() = "ProbeData : TProbeData {\n  OnDestroy = Gone\n  T : TThing { }\n}\n";
        Application->CreateForm(ProbeData);
        if (fatal) {
            NextDescription() = "Failing : TProbeData {\n  T : TThing { FailLoaded = True }\n}\n";
            Application->CreateForm(Failing);
            Say("not reached");
        }
        QTimer::singleShot(0, [] {
            Say(std::string("running ") + (ProbeForm->Widget()->isVisible() ? "shown" : "hidden"));
        });
        Application->Run();
        Say("loop ended");
    });
    Say("exit " + std::to_string(code));
    return code;
}
