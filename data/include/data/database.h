// TDatabase: one connection to a database through an engine alias, with
// the login prompt when the database takes a user name. Owned by its module
// (or, for a temporary connection, by the session); it is entered in the
// session's list by DatabaseName and closes its tables before it closes.
#pragma once

#include "core/component.h"
#include "engine/engine.h"

#include <memory>
#include <string>
#include <vector>

namespace nv {

class TDataSet;
class TSession;

class TDatabase : public TComponent {
public:
    explicit TDatabase(TComponent* owner);
    ~TDatabase() override;  // closes the connection, leaves the session
    const char* ClassName() const override { return "TDatabase"; }

    const std::string& AliasName() const { return aliasName_; }
    void SetAliasName(std::string name);
    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(std::string name);
    // "NAME=VALUE" lines that override the alias's parameters. A PASSWORD
    // line is dropped: passwords are never kept.
    const std::vector<std::string>& Params() const { return params_; }
    void SetParams(std::vector<std::string> params);

    bool LoginPrompt() const { return loginPrompt_; }
    void SetLoginPrompt(bool v) { loginPrompt_ = v; }
    bool KeepConnection() const { return keepConnection_; }
    void SetKeepConnection(bool v);

    // Connecting: nothing when open already; otherwise the login sequence
    // and the opening, raising the engine error or "Cannot connect to
    // database '%s'" when the prompt is cancelled. A connection whose server
    // session was lost goes through the sequence again, keeping its tables.
    void Open();
    // Closes every table on the connection, then the connection.
    void Close();
    bool Connected() const { return connection_ != nullptr; }
    void SetConnected(bool connected);
    // The open connection's driver reports a SQL database.
    bool IsSQLBased() const { return connection_ && connection_->capabilities().sqlBased; }

    // A transaction on the open connection, for a program that writes many
    // rows as one change (the address book starts none): the writes of
    // every table on the connection from StartTransaction on are kept by
    // Commit or dropped by Rollback, and dropped when the connection closes
    // first. Each raises the engine error on refusal (one open already, none
    // open, the connection closed).
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    // A connection the session made for a table naming an alias directly.
    bool Temporary() const { return temporary_; }
    void SetTemporary(bool v) { temporary_ = v; }

    // The open connection (null while closed), for the tables on it.
    engine::Database* Connection() const { return connection_.get(); }
    // Tables using the connection; the session's use count.
    void AddDataSet(TDataSet* dataSet);
    void RemoveDataSet(TDataSet* dataSet);
    int UseCount() const { return useCount_; }
    void AddUse() { ++useCount_; }
    void ReleaseUse() {
        if (useCount_ > 0) --useCount_;
    }

    // Called by the session when it goes away.
    void SessionDestroyed();
    // The session that holds the connection (null once it has gone).
    TSession* OwningSession() const { return session_; }
    // True while Close is closing the tables on the connection.
    bool Closing() const { return closing_; }

    // AliasName, DatabaseName, Params, Connected, LoginPrompt and
    // KeepConnection; SessionName, ReadOnly, Exclusive and TransIsolation
    // are read and checked, but leave the engine no choice.
    bool SetProperty(std::string_view name, const PropertyValue& value) override;
    void Loaded() override;

private:
    void CheckInactive() const;
    TSession& OwnSession() const;
    // The parts of Open: the parameters to open with (after the login
    // prompt, when the alias takes a user name), and the opening or the
    // reconnection, which wipe the password and the parameters.
    std::vector<std::string> LoginValues(TSession& session, const engine::AliasInfo& alias,
                                         std::string* password);
    void AskLogin(TSession& session, const engine::AliasInfo& alias, std::string* password);
    void Connect(engine::Engine& engine, std::vector<std::string>& params, std::string& password);
    void Reconnect(std::vector<std::string>& params, std::string& password);

    std::string aliasName_;
    std::string databaseName_;
    std::vector<std::string> params_;
    bool loginPrompt_ = true;
    bool keepConnection_ = true;
    bool streamedConnected_ = false;
    bool temporary_ = false;
    bool closing_ = false;
    int useCount_ = 0;
    TSession* session_ = nullptr;
    std::unique_ptr<engine::Database> connection_;
    std::vector<TDataSet*> dataSets_;
};

}  // namespace nv
