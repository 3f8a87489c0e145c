// TSession: the session "Default", one per process. It starts the database
// engine the first time it is activated and stops it when destroyed, keeps
// the connections by name and the list of table passwords, and holds the
// prompters. Created before the program's modules and destroyed after them.
#pragma once

#include "core/component.h"
#include "engine/engine.h"

#include <memory>
#include <string>
#include <vector>

namespace nv {

class TDatabase;
class LoginPrompter;
class PasswordPrompter;

class TSession : public TComponent {
public:
    TSession();
    ~TSession() override;  // closes connections still open, stops the engine
    const char* ClassName() const override { return "TSession"; }

    bool Active() const { return engine_ != nullptr; }
    // Starts the engine (first time only); raises the engine error if it
    // cannot be started.
    void Open();
    engine::Engine& Engine();  // opens the session if needed

    // Connections by DatabaseName, case-insensitive.
    void AddDatabase(TDatabase* database);
    void RemoveDatabase(TDatabase* database);
    TDatabase* FindDatabase(const std::string& databaseName) const;
    // The named connection, or a temporary one on the alias of that name.
    TDatabase* OpenDatabase(const std::string& databaseName);
    void CloseDatabase(TDatabase* database);

    // Table passwords, kept until the program ends.
    void AddPassword(const std::string& password);
    void RemovePassword(const std::string& password);
    void RemoveAllPasswords();
    const std::vector<std::string>& Passwords() const { return passwords_; }

    void SetLoginPrompter(LoginPrompter* p) { login_ = p; }
    LoginPrompter* GetLoginPrompter() const { return login_; }
    void SetPasswordPrompter(PasswordPrompter* p) { password_ = p; }
    PasswordPrompter* GetPasswordPrompter() const { return password_; }

    // Where the engine reads its aliases; empty: Engine::ConfigPath().
    void SetConfigPath(std::string path) { configPath_ = std::move(path); }
    // The alias file the engine reads (or would read); empty when there is
    // none to look for (no home folder).
    std::string ConfigPath() const;

private:
    std::unique_ptr<engine::Engine> engine_;
    std::vector<TDatabase*> databases_;
    std::vector<std::string> passwords_;
    LoginPrompter* login_ = nullptr;
    PasswordPrompter* password_ = nullptr;
    std::string configPath_;
};

// The session "Default", created on first use.
TSession& Session();
// Destroys the session "Default" (closing its connections and stopping the
// engine) and creates a fresh one: for tests.
void ResetSession();
// Destroys the session "Default" at program end; a later Session() call
// creates a new one.
void DestroySession();
// Whether the session "Default" exists and has started the engine; never
// creates the session.
bool DefaultSessionActive();

}  // namespace nv
