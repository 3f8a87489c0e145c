// TApplication: the application object, one per process. It creates the
// program's modules and owns them until shutdown, keeps the registry of live
// modules and the cross-module references still waiting for their module,
// runs the main loop and shows every uncaught error (the error box). The
// global Application points to it while it exists.
#pragma once

#include "core/component.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace nv {

class Exception;
class TForm;
class TModule;

// How the launcher asks the main window to appear first.
enum class TShowCommand { Normal, Maximized, Minimized };

class TApplication : public TComponent {
public:
    struct PendingReference {
        TComponent* component = nullptr;
        std::string property;
        std::string moduleName;
        std::string componentName;
    };

    TApplication();
    ~TApplication() override;  // destroys the modules still alive, last created first
    const char* ClassName() const override { return "TApplication"; }

    // The platform's deferred start-up work; nothing of the program's own.
    void Initialize();
    // The error box caption; also the Qt application name (taskbar entry).
    void SetTitle(std::string title);

    // Creates a module of class T with this application as owner. reference
    // points to the module from the moment it exists and is reset to null
    // when its construction fails; the exception then goes on.
    template <class T>
    void CreateForm(T*& reference) {
        reference = nullptr;
        T* module = new T(this);
        reference = module;
        try {
            CreateModule(*module);
        } catch (...) {
            reference = nullptr;
            throw;
        }
    }
    // The steps after the C++ object exists: register, read, resolve, load,
    // OnCreate, main window. On failure the module is deleted and the
    // exception goes on.
    void CreateModule(TModule& module);

    // The main loop: shows the main window and dispatches events until
    // Terminate. Returns at once when there is no main window.
    void Run();
    // Asks the main loop to end (queued: the loop ends when it reaches it).
    void Terminate();
    bool Terminated() const { return terminated_; }
    // The end asked from outside (a signal, the desktop session's end),
    // whatever is on screen: every open dialog is answered as by its close
    // box, no further box is shown, and the program ends as after closing
    // the main window; before the main loop, as soon as start-up returns.
    void EndFromOutside();
    bool EndingFromOutside() const { return endingFromOutside_; }
    bool Running() const { return running_; }

    // The error report: call inside a catch block; shows the error box for
    // the exception being handled (nothing for EAbort). sender is unused.
    void HandleException(TComponent* sender);
    void ShowException(const Exception& e);

    // Idle work, run once each time the event queue runs empty.
    void SetOnIdle(std::function<void()> idle) { onIdle_ = std::move(idle); }
    void DoIdle();

    TForm* MainForm() const { return mainForm_; }
    // A live module by name, without regard to case: windows first.
    TModule* FindModule(std::string_view name) const;
    // Live modules in creation order.
    const std::vector<TModule*>& Modules() const { return modules_; }
    const std::vector<PendingReference>& PendingReferences() const { return pending_; }
    // Destroys the modules, last created first (OnDestroy before each).
    void DestroyModules();

    // Called by TModule's destructor.
    void ModuleDestroyed(TModule* module);

private:
    void ResolvePending();

    std::string title_;
    TForm* mainForm_ = nullptr;
    bool running_ = false;
    bool terminated_ = false;
    bool endingFromOutside_ = false;
    std::vector<TModule*> modules_;
    std::vector<PendingReference> pending_;
    std::function<void()> onIdle_;
    std::unique_ptr<QObject> hooks_;  // context of the Qt connections
};

// The application object while it exists (null otherwise).
extern TApplication* Application;

// The show command from NORVELA_SHOW_COMMAND: 3 maximized, 7 minimized,
// anything else (or nothing) normal.
TShowCommand ShowCommandFromText(const char* text);
TShowCommand ShowCommandFromEnvironment();

}  // namespace nv
