// TApplication: module creation, the registry of live modules, pending
// cross-module references, the main loop and the error report.
#include "framework/app/application.h"

#include "core/exception.h"
#include "core/text.h"
#include "descriptionreader.h"
#include "framework/app/descriptionparser.h"
#include "framework/app/form.h"
#include "framework/app/module.h"
#include "framework/dialogs/errorbox.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QSessionManager>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace nv {

TApplication* Application = nullptr;

TShowCommand ShowCommandFromText(const char* text) {
    if (!text || !*text) return TShowCommand::Normal;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0') return TShowCommand::Normal;
    if (n == 3) return TShowCommand::Maximized;
    if (n == 7) return TShowCommand::Minimized;
    return TShowCommand::Normal;
}

TShowCommand ShowCommandFromEnvironment() {
    return ShowCommandFromText(std::getenv("NORVELA_SHOW_COMMAND"));
}

TApplication::TApplication() : TComponent(nullptr), hooks_(std::make_unique<QObject>()) {
    SetName("Application");
    Application = this;
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Only Terminate ends the loop, not the last window closing (an
        // error box at start-up would otherwise end the program).
        gui->setQuitOnLastWindowClosed(false);
        // The desktop session asks before it ends (and at every checkpoint):
        // consent at once, ask nothing, and go on; the program ends only when
        // the session really ends (TQtApplication), since the end may still
        // be called off.
        QObject::connect(gui, &QGuiApplication::commitDataRequest, hooks_.get(),
                         [](QSessionManager&) {});
        QObject::connect(gui, &QGuiApplication::saveStateRequest, hooks_.get(),
                         [](QSessionManager&) {});
    }
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, hooks_.get(),
                         [this] { DoIdle(); });
    }
}

TApplication::~TApplication() {
    DestroyModules();
    hooks_.reset();
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {}

void TApplication::SetTitle(std::string title) {
    title_ = std::move(title);
    if (QCoreApplication::instance()) {
        // The program's name for the desktop (its taskbar entry groups by
        // it). Not the display name: Qt would append that to every caption.
        QCoreApplication::setApplicationName(QString::fromStdString(title_));
    }
}

void TApplication::CreateModule(TModule& module) {
    TComponent* self = module.Self();
    modules_.push_back(&module);
    module.SetConstructing(true);
    try {
        const std::string source = module.DescriptionName();
        const std::unique_ptr<DescriptionNode> tree =
            ParseDescription(module.LoadDescription(), source);
        TDescriptionReader::Result read = TDescriptionReader::Read(module, *tree, source);
        for (TDescriptionReader::ExternalReference& r : read.external)
            pending_.push_back({r.component, std::move(r.property), std::move(r.moduleName),
                                std::move(r.componentName)});
        ResolvePending();
        module.BindMembers();
        for (TComponent* c : read.components) c->Loaded();
        module.ModuleLoaded();
        if (module.OldCreateOrder()) module.DoCreate();
        module.SetConstructing(false);
    } catch (...) {
        module.SetConstructing(false);
        delete self;  // leaves the registry and drops its pending references
        throw;
    }
    if (!module.OldCreateOrder()) module.DoCreate();
    if (auto* form = dynamic_cast<TForm*>(&module)) {
        if (!mainForm_) {
            mainForm_ = form;
            form->Widget()->winId();  // the native window, still hidden
        } else if (form->StoredVisible()) {
            form->Show();
        }
    }
}

void TApplication::ResolvePending() {
    std::vector<PendingReference> waiting;
    std::vector<PendingReference> ready;
    for (PendingReference& r : pending_) {
        if (FindModule(r.moduleName))
            ready.push_back(std::move(r));
        else
            waiting.push_back(std::move(r));
    }
    pending_ = std::move(waiting);
    for (const PendingReference& r : ready) {
        TModule* module = FindModule(r.moduleName);
        // A component the module does not have leaves the reference unbound.
        if (TComponent* target = module ? module->Self()->FindComponent(r.componentName) : nullptr)
            r.component->SetReference(r.property, target);
    }
}

TModule* TApplication::FindModule(std::string_view name) const {
    for (TModule* m : modules_)
        if (m->IsForm() && SameText(m->Self()->Name(), name)) return m;
    for (TModule* m : modules_)
        if (!m->IsForm() && SameText(m->Self()->Name(), name)) return m;
    return nullptr;
}

void TApplication::ModuleDestroyed(TModule* module) {
    modules_.erase(std::remove(modules_.begin(), modules_.end(), module), modules_.end());
    if (mainForm_ && static_cast<TModule*>(mainForm_) == module) mainForm_ = nullptr;
    TComponent* self = module->Self();
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [self](const PendingReference& r) {
                                      return r.component == self || r.component->Owner() == self;
                                  }),
                   pending_.end());
}

void TApplication::DestroyModules() {
    while (!modules_.empty()) {
        TModule* module = modules_.back();
        module->DoDestroy();
        modules_.pop_back();
        delete module->Self();
    }
}

void TApplication::Run() {
    running_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{running_};
    if (!mainForm_) return;
    if (!terminated_) mainForm_->ShowFirst(ShowCommandFromEnvironment());
    if (!terminated_) QApplication::exec();
    terminated_ = true;
}

void TApplication::EndFromOutside() {
    endingFromOutside_ = true;
    Terminate();
    // Each modal loop ends once control is back in it. A dialog answered
    // here may make its caller go on a little (a refused login raises), and
    // nothing raised from now on is shown.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog && dialog->isVisible()) dialog->reject();
    }
}

void TApplication::Terminate() {
    terminated_ = true;
    if (running_ && QCoreApplication::instance())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void TApplication::HandleException(TComponent*) {
    std::exception_ptr current = std::current_exception();
    if (!current) return;
    try {
        std::rethrow_exception(current);
    } catch (const Exception& e) {
        ShowException(e);
    } catch (const std::exception& e) {
        ShowException(Exception(e.what()));
    } catch (...) {
        ShowException(Exception(std::string()));
    }
}

void TApplication::ShowException(const Exception& e) {
    CancelMouseCapture();
    if (dynamic_cast<const EAbort*>(&e) || endingFromOutside_) return;
    // Transient for the main window while that shows, so that the program
    // keeps one taskbar entry; before, the box stands alone.
    QWidget* owner = mainForm_ && mainForm_->Visible() ? mainForm_->Widget() : nullptr;
    ShowErrorBox(owner, title_, ErrorBoxText(e.Message()));
}

void TApplication::DoIdle() {
    if (!onIdle_ || !running_) return;
    try {
        onIdle_();
    } catch (...) {
        // Shown from the queue, not from inside the dispatcher's wait.
        std::exception_ptr error = std::current_exception();
        QMetaObject::invokeMethod(
            hooks_.get(),
            [this, error] {
                try {
                    std::rethrow_exception(error);
                } catch (...) {
                    HandleException(this);
                }
            },
            Qt::QueuedConnection);
    }
}

}  // namespace nv
