// TSession: the session "Default" — the engine's lifetime, the connections
// by name (with temporary ones for tables naming an alias), the table
// passwords and the prompters.
#include "data/session.h"

#include "core/text.h"
#include "data/database.h"
#include "data/dberror.h"

#include <algorithm>

namespace nv {

namespace {
// A plain pointer, not an object with a static destructor: when the
// process ends from inside the window system (its server gone), exit()
// must not tear the session down under modules that are still alive. A
// normal shutdown destroys it with DestroySession.
TSession* g_session = nullptr;
}  // namespace

TSession& Session() {
    if (!g_session) g_session = new TSession();
    return *g_session;
}

void ResetSession() {
    DestroySession();
    g_session = new TSession();
}

void DestroySession() {
    TSession* session = g_session;
    g_session = nullptr;
    delete session;
}

bool DefaultSessionActive() { return g_session && g_session->Active(); }

TSession::TSession() : TComponent(nullptr) { SetName("Default"); }

TSession::~TSession() {
    // Connections close before the engine stops; temporary ones are owned
    // by the session and go with it.
    const std::vector<TDatabase*> open = databases_;
    for (TDatabase* database : open) database->SessionDestroyed();
    databases_.clear();
    RemoveAllPasswords();
    while (!Components().empty()) delete Components().back();
    engine_.reset();
}

void TSession::Open() {
    if (engine_) return;
    std::unique_ptr<engine::Engine> started;
    const engine::Status status = configPath_.empty()
                                      ? engine::Engine::Start(&started)
                                      : engine::Engine::StartWithConfig(configPath_, &started);
    Check(status);
    if (!started) Check(engine::Status::Error(engine::code::StartFailed));
    engine_ = std::move(started);
}

std::string TSession::ConfigPath() const {
    return configPath_.empty() ? engine::Engine::ConfigPath() : configPath_;
}

engine::Engine& TSession::Engine() {
    Open();
    return *engine_;
}

void TSession::AddDatabase(TDatabase* database) {
    if (std::find(databases_.begin(), databases_.end(), database) == databases_.end())
        databases_.push_back(database);
}

void TSession::RemoveDatabase(TDatabase* database) {
    databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

TDatabase* TSession::FindDatabase(const std::string& databaseName) const {
    if (databaseName.empty()) return nullptr;
    for (TDatabase* database : databases_)
        if (SameText(database->DatabaseName(), databaseName)) return database;
    return nullptr;
}

TDatabase* TSession::OpenDatabase(const std::string& databaseName) {
    TDatabase* database = FindDatabase(databaseName);
    bool made = false;
    if (!database) {
        database = new TDatabase(this);
        database->SetTemporary(true);
        database->SetAliasName(databaseName);
        database->SetDatabaseName(databaseName);
        made = true;
    }
    try {
        database->Open();
    } catch (...) {
        if (made) delete database;
        throw;
    }
    database->AddUse();
    return database;
}

void TSession::CloseDatabase(TDatabase* database) {
    if (!database) return;
    database->ReleaseUse();
    if (database->UseCount() > 0 || database->Closing()) return;
    if (!database->KeepConnection()) database->Close();
    if (database->Temporary() && !database->Connected()) delete database;
}

void TSession::AddPassword(const std::string& password) {
    if (password.empty()) return;
    KeepSecretsIn();
    if (std::find(passwords_.begin(), passwords_.end(), password) == passwords_.end())
        passwords_.push_back(password);
}

void TSession::RemovePassword(const std::string& password) {
    std::string target = password;  // password may be one of the list's own
    for (auto it = passwords_.begin(); it != passwords_.end();) {
        if (*it == target) {
            WipeSecret(*it);
            it = passwords_.erase(it);
        } else {
            ++it;
        }
    }
    WipeSecret(target);
}

void TSession::RemoveAllPasswords() {
    for (std::string& p : passwords_) WipeSecret(p);
    passwords_.clear();
}

}  // namespace nv
