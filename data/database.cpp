// TDatabase: the connection sequence (session, alias, login prompt,
// parameter merge, opening) and the closing of the tables on it.
#include "data/database.h"

#include "core/text.h"
#include "data/dataset.h"
#include "data/dberror.h"
#include "data/prompts.h"
#include "data/session.h"
#include "firstfailure.h"

#include <algorithm>

namespace nv {

namespace {

// Keeps one engine connection for an alias, together with the list of datasets open on it. Open
// looks the alias up, asks for a login when its parameters hold a user name, lays params_ over a
// copy of the alias's list, and then opens or reconnects. Close works the other way round: it
// rolls back, closes the datasets and then lets the connection go. The password stays in a local
// of Open and is wiped there, while the user name is remembered in params_. A stored Connected
// waits for Loaded, when the other settings are in place.
const char kUserName[] = "USER NAME";
const char kPassword[] = "PASSWORD";

// Without a '=' the whole line is the name, since find gives npos and substr then takes
// everything. " user name = ann" gives "user name".
std::string LineName(const std::string& line) { return Trim(line.substr(0, line.find('='))); }

std::string LineValue(const std::string& line) {
    // The first '=' splits the line, so "A=b=c" has the value "b=c"; a line without one has an
    // empty value.
    const std::size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
}

// Index of the first line named name (case-insensitive), or -1.
int FindLine(const std::vector<std::string>& lines, const std::string& name) {
    // Where a name occurs twice, the earlier line wins.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (SameText(LineName(lines[i]), name)) return static_cast<int>(i);
    return -1;
}

void WipeLines(std::vector<std::string>& lines) {
    for (std::string& line : lines) WipeSecret(line);
}

// Wipes the password however the opening ends.
struct WipeOnExit {
    std::string& secret;
    ~WipeOnExit() { WipeSecret(secret); }
};

}  // namespace

TDatabase::TDatabase(TComponent* owner) : TComponent(owner) {
    session_ = &Session();
    session_->AddDatabase(this);
}

TDatabase::~TDatabase() {
    // An exception leaving a destructor would end the program.
    try {
        Close();
    } catch (...) {
        // A closing table's links may complain; the connection goes anyway.
    }
    // Null when SessionDestroyed came first; there is then no session to leave.
    if (session_) session_->RemoveDatabase(this);
}

// Once the session this database joined is gone, the current global one serves instead.
TSession& TDatabase::OwnSession() const { return session_ ? *session_ : Session(); }

// The name setters call this before they assign, so a refused change leaves the old name in place.
void TDatabase::CheckInactive() const {
    if (Connected()) DatabaseError("Cannot perform this operation on an open database", this);
}

void TDatabase::SetAliasName(std::string name) {
    CheckInactive();
    aliasName_ = std::move(name);
}

void TDatabase::SetDatabaseName(std::string name) {
    CheckInactive();
    databaseName_ = std::move(name);
}

// Replaces the whole list but leaves out password lines, wiping them instead of storing them. The
// name is trimmed and compared in either case, so "password = x" is caught too.
void TDatabase::SetParams(std::vector<std::string> params) {
    std::vector<std::string> kept;
    for (std::string& line : params) {
        if (SameText(LineName(line), kPassword))
            WipeSecret(line);
        else
            kept.push_back(std::move(line));
    }
    params_ = std::move(kept);
}

void TDatabase::SetKeepConnection(bool v) {
    keepConnection_ = v;
    // Only an idle connection closes at once; one still counted as in use or with datasets on it
    // stays open.
    if (!v && Connected() && useCount_ == 0 && dataSets_.empty()) Close();
}

void TDatabase::SetConnected(bool connected) {
    // The alias and parameters may be set after this property, so opening waits for Loaded.
    if (IsLoading()) {
        streamedConnected_ = connected;
        return;
    }
    if (connected)
        Open();
    else
        Close();
}

void TDatabase::Loaded() {
    TComponent::Loaded();
    if (streamedConnected_) {
        // Cleared first, so that a failed Open is not tried again by a later Loaded.
        streamedConnected_ = false;
        Open();
    }
}

void TDatabase::Open() {
    // An open connection whose server session was lost connects again: the
    // same sequence, login prompt and all, since no password is kept; the
    // tables on it stay open where they were.
    const bool reconnecting = Connected() && connection_->connectionLost();
    if (Connected() && !reconnecting) return;

    TSession& session = OwnSession();
    session.Open();

    engine::AliasInfo alias;
    const engine::Status described = session.Engine().describeAlias(aliasName_, &alias);
    const bool known = described.ok();
    if (!known && !described.isUnknownAlias()) Check(described);

    std::string password;
    WipeOnExit wipePassword{password};
    std::vector<std::string> params;
    if (known) params = LoginValues(session, alias, &password);
    if (reconnecting)
        Reconnect(params, password);
    else
        Connect(session.Engine(), params, password);
}

std::vector<std::string> TDatabase::LoginValues(TSession& session, const engine::AliasInfo& alias,
                                                std::string* password) {
    if (loginPrompt_ && engine::HasParam(alias.params, kUserName)) {
        KeepSecretsIn();
        AskLogin(session, alias, password);
    }
    // The alias's own list, with this connection's values in place of the
    // alias's for the names the list has; never a password.
    std::vector<std::string> params = alias.params;
    for (std::string& entry : params) {
        const std::string name = LineName(entry);
        if (SameText(name, kPassword)) continue;
        const int own = FindLine(params_, name);
        if (own >= 0) entry = name + "=" + LineValue(params_[static_cast<std::size_t>(own)]);
    }
    return params;
}

void TDatabase::AskLogin(TSession& session, const engine::AliasInfo& alias, std::string* password) {
    // The name offered is this connection's own, else the alias's.
    int line = FindLine(params_, kUserName);
    if (line < 0 || LineValue(params_[static_cast<std::size_t>(line)]).empty()) {
        const std::string offered =
            std::string(kUserName) + "=" + engine::ParamValue(alias.params, kUserName);
        if (line < 0)
            params_.push_back(offered);
        else
            params_[static_cast<std::size_t>(line)] = offered;
        line = FindLine(params_, kUserName);
    }
    std::string userName = LineValue(params_[static_cast<std::size_t>(line)]);
    LoginPrompter* prompter = session.GetLoginPrompter();
    const bool confirmed = prompter && prompter->Login(databaseName_, userName, *password);
    if (!confirmed) DatabaseErrorFmt("Cannot connect to database '%s'", databaseName_);
    if (userName.empty())
        params_.erase(params_.begin() + line);
    else
        params_[static_cast<std::size_t>(line)] = std::string(kUserName) + "=" + userName;
}

void TDatabase::Connect(engine::Engine& engine, std::vector<std::string>& params,
                        std::string& password) {
    std::unique_ptr<engine::Database> connection;
    const engine::Status opened = engine.openDatabase(aliasName_, params, password, &connection);
    WipeSecret(password);
    WipeLines(params);
    Check(opened);
    if (!connection) Check(engine::Status::Error(engine::code::Internal, "no database returned"));
    connection_ = std::move(connection);
}

void TDatabase::Reconnect(std::vector<std::string>& params, std::string& password) {
    const engine::Status again = connection_->reconnect(params, password);
    WipeSecret(password);
    WipeLines(params);
    Check(again);
}

void TDatabase::StartTransaction() {
    if (!connection_) Check(engine::Status::Error(engine::code::NotOpen, databaseName_));
    Check(connection_->startTransaction());
}

void TDatabase::Commit() {
    if (!connection_) Check(engine::Status::Error(engine::code::NotOpen, databaseName_));
    Check(connection_->commit());
}

void TDatabase::Rollback() {
    if (!connection_) Check(engine::Status::Error(engine::code::NotOpen, databaseName_));
    Check(connection_->rollback());
}

// Asked of the engine each time; no second flag here could fall out of step with it.
bool TDatabase::InTransaction() const { return connection_ && connection_->inTransaction(); }

void TDatabase::Close() {
    if (!Connected()) return;
    // Closing a dataset may lead back here; the inner call returns and leaves the rest to the
    // outer one.
    if (closing_) return;
    // What was written since StartTransaction is dropped.
    if (connection_->inTransaction()) (void)connection_->rollback();
    closing_ = true;
    FirstFailure failure;
    // Tables leave the list as they close; work on a copy.
    const std::vector<TDataSet*> open = dataSets_;
    // A dataset that fails does not keep the others from closing. The first failure is rethrown at
    // the end, when the connection is already gone.
    for (TDataSet* dataSet : open) failure.Run([dataSet] { dataSet->Close(); });
    closing_ = false;
    // Drops entries whose dataset failed before it could leave the list.
    dataSets_.clear();
    connection_.reset();
    failure.Rethrow();
}

void TDatabase::AddDataSet(TDataSet* dataSet) {
    // A dataset is listed once, however often it is added.
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end())
        dataSets_.push_back(dataSet);
}

void TDatabase::RemoveDataSet(TDataSet* dataSet) {
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet), dataSets_.end());
}

void TDatabase::SessionDestroyed() {
    try {
        Close();
    } catch (...) {}
    session_ = nullptr;
}

namespace {

const PropertySetter<TDatabase> kDatabaseProperties[] = {
    {"AliasName", [](TDatabase& d, const StoredValue& v) { d.SetAliasName(v.Text()); }},
    {"DatabaseName", [](TDatabase& d, const StoredValue& v) { d.SetDatabaseName(v.Text()); }},
    {"Params", [](TDatabase& d, const StoredValue& v) { d.SetParams(v.StringList()); }},
    {"Connected", [](TDatabase& d, const StoredValue& v) { d.SetConnected(v.Boolean()); }},
    {"LoginPrompt", [](TDatabase& d, const StoredValue& v) { d.SetLoginPrompt(v.Boolean()); }},
    {"KeepConnection",
     [](TDatabase& d, const StoredValue& v) { d.SetKeepConnection(v.Boolean()); }},
    // Read and checked only: there is one session, every database opens
    // shared and for writing as the alias allows, and no transaction starts.
    {"SessionName", [](TDatabase&, const StoredValue& v) { (void)v.Text(); }},
    {"ReadOnly", [](TDatabase&, const StoredValue& v) { (void)v.Boolean(); }},
    {"Exclusive", [](TDatabase&, const StoredValue& v) { (void)v.Boolean(); }},
    {"TransIsolation",
     [](TDatabase&, const StoredValue& v) {
         (void)v.Choice({"tiDirtyRead", "tiReadCommitted", "tiRepeatableRead"});
     }},
};

}  // namespace

bool TDatabase::SetProperty(std::string_view name, const PropertyValue& value) {
    return SetFromTable(kDatabaseProperties, *this, name, value) ||
           TComponent::SetProperty(name, value);
}

}  // namespace nv
