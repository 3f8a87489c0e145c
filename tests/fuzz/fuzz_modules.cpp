// Fuzz target: a description read into the program's real modules. The
// root class the text names picks the module — the contact window, the
// contact data module or the order-entry module — and the text takes the
// place of its stored description; the application object creates it as it
// does at start-up (reading, binding, loading, OnCreate), and the module is
// destroyed again. The error boxes that creation shows are closed at once.
#include "contacts/datamodule1.h"
#include "data/session.h"
#include "framework/app/application.h"
#include "framework/app/descriptionparser.h"
#include "framework/standardclasses.h"
#include "orders/customerdata.h"
#include "window/frmnorvela.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace {

nv::TApplication* g_app = nullptr;

// A module of the class the description names, owned by the application.
nv::TModule* MakeModule(const std::string& className) {
    if (className == "TDataModule1") return new nv::TDataModule1(g_app);
    if (className == "TFRMnorvela") return new nv::TFRMnorvela(g_app);
    if (className == "TCustomerData") return new nv::TCustomerData(g_app);
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // No display, and no alias a description could reach.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("NORVELA_ENGINE_CONFIG", "/nonexistent/norvela-fuzz.ini", 1);
    static int argc = 1;
    static char name[] = "fuzz_modules";
    static char* argv[] = {name, nullptr};
    // Both live until the process ends; neither is torn down at exit, when
    // Qt's own thread data may be gone already.
    auto* qt = new QApplication(argc, argv);
    nv::RegisterStandardClasses();
    g_app = new nv::TApplication();
    // Every modal box is closed as soon as its own event loop runs.
    auto* closer = new QTimer(qt);
    closer->setInterval(0);
    QObject::connect(closer, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    closer->start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string className;
    try {
        className = nv::ParseDescription(text, "fuzz.desc")->className;
    } catch (const std::exception&) {
        return 0;
    }
    nv::TModule* module = MakeModule(className);
    if (!module) return 0;
    module->SetDescriptionText("fuzz.desc", text);
    try {
        g_app->CreateModule(*module);  // deletes the module when it fails
        delete module->Self();
    } catch (const std::exception&) {}
    nv::DestroySession();
    return 0;
}
