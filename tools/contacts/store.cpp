// The contact store: the session, the connection with a terminal login,
// the table and its fields.
#include "contacts/store.h"

#include "core/component.h"
#include "core/secret.h"
#include "data/database.h"
#include "data/dberror.h"
#include "data/field.h"
#include "data/prompts.h"
#include "data/session.h"
#include "data/table.h"
#include "engine/codes.h"
#include "engine/engine.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>

namespace nv::contacts {

namespace {

// Opens the alias's database and its contact table through the session, then reads rows in
// sequence or appends them. The constructor sets up the login before opening the connection, then
// the table, and caches field pointers that the reading and appending methods use. The module owns
// both data components, so the cached pointers are valid only while it lives. A failed login
// leaves its reason in g_loginProblem, where LoginProblem finds it without needing the login
// object. Transactions are left to the caller: Append neither starts nor commits one.
class StoreModule : public TComponent {
public:
    StoreModule() : TComponent(nullptr) { SetName("Contacts"); }
    const char* ClassName() const override { return "TContactsModule"; }
};

std::string g_loginProblem;

// "(its aliases: nvo, DBDEMOS)", for the refusals that name the alias file.
std::string HeldAliases(const engine::Engine& engine) {
    std::string names;
    for (const std::string& name : engine.aliasNames()) names += (names.empty() ? "" : ", ") + name;
    return "(its aliases: " + (names.empty() ? std::string("none") : names) + ")";
}

}  // namespace

// The login of the command line: the user name of the alias as it stands,
// the password from the descriptor given or asked on the terminal. The data
// layer wipes the password once the connection is open.
class StoreLogin : public LoginPrompter {
public:
    StoreLogin(std::string alias, int fd) : alias_(std::move(alias)), fd_(fd) {}

    bool Login(const std::string&, std::string& userName, std::string& password) override {
        std::string error;
        if (fd_ >= 0) {
            const int fd = fd_;
            fd_ = -1;  // read once
            if (ReadSecretFromFd(fd, &password, &error)) return true;
            g_loginProblem =
                "cannot read the password from descriptor " + std::to_string(fd) + ": " + error;
            return false;
        }
        if (AskSecretOnTerminal("Password for " + userName + " on " + alias_ + ": ", &password))
            return true;
        g_loginProblem = "no terminal to ask the password for " + userName + " on " + alias_ +
                         " (give it on a descriptor with --password-fd N)";
        return false;
    }

private:
    std::string alias_;
    int fd_;
};

std::string ContactStore::LoginProblem() { return g_loginProblem; }

ContactStore::ContactStore(const StoreOptions& options, bool readOnly)
    : alias_(options.alias),
      owner_(std::make_unique<StoreModule>()),
      login_(std::make_unique<StoreLogin>(options.alias, options.passwordFd)) {
    TSession& session = Session();
    if (!options.configPath.empty()) session.SetConfigPath(options.configPath);
    session.SetLoginPrompter(login_.get());
    // The alias file and the alias are looked for first, so that a refusal
    // says which file was read and what it holds.
    const std::string config =
        options.configPath.empty() ? engine::Engine::ConfigPath() : options.configPath;
    struct stat st {};
    if (config.empty()) throw std::runtime_error("no alias file: set HOME or give --config FILE");
    if (::stat(config.c_str(), &st) != 0 && errno == ENOENT)
        throw std::runtime_error("no alias file " + config + " (norvela-engine init writes one)");
    engine::AliasInfo info;
    if (session.Engine().describeAlias(options.alias, &info).isUnknownAlias())
        throw std::runtime_error("no alias " + options.alias + " in " + config + " " +
                                 HeldAliases(session.Engine()));

    database_ = new TDatabase(owner_.get());
    database_->SetName("Database1");
    database_->SetAliasName(options.alias);
    database_->SetDatabaseName(options.alias);
    database_->Open();

    table_ = new TTable(owner_.get());
    table_->SetName("TBLNORVELA");
    table_->SetDatabaseName(options.alias);
    table_->SetTableName("TBLNORVELA");
    table_->SetReadOnly(readOnly);
    table_->SetReadThrough(readOnly);  // the reading commands go through the table once
    try {
        table_->Open();
    } catch (const EDBEngineError& e) {
        if (!e.Status().isTableNotFound()) throw;
        throw std::runtime_error("the alias " + options.alias + " in " + config +
                                 " has no table TBLNORVELA " + HeldAliases(session.Engine()));
    }
    for (std::size_t c = 0; c < kColumnCount; ++c)
        fields_[c] = table_->FieldByName(kColumns[c].column);
    columnCount_ = table_->Fields().size();

    std::vector<engine::IndexDesc> indexes;
    if (database_->Connection()->indexes("TBLNORVELA", &indexes).ok())
        for (const engine::IndexDesc& index : indexes)
            if (index.primary && !index.expression) {
                for (const std::string& name : index.fields)
                    if (TField* f = table_->FindField(name)) key_.push_back(f);
                break;
            }
}

ContactStore::~ContactStore() {
    // The table and the connection go with their owner; the session's
    // prompter must not outlive the store.
    owner_.reset();
    // login_ is destroyed only after this body ends, so the session drops its pointer while the
    // object still exists.
    Session().SetLoginPrompter(nullptr);
    DestroySession();
}

bool ContactStore::CanModify() const { return table_->CanModify(); }

void ContactStore::CheckBeforeWriting() {
    // A damaged page far from the end is never read by appends: looked for
    // first, so that rows are not added to a file the window refuses.
    std::vector<std::string> problems;
    const engine::Status s = database_->Connection()->checkTable("TBLNORVELA", &problems);
    if (s.isNotSupported()) return;
    Check(s);
    if (!problems.empty())
        throw std::runtime_error("TBLNORVELA on " + alias_ + " is damaged (" + problems.front() +
                                 "); norvela-engine check " + alias_ + " tells what is wrong");
}

int ContactStore::Width(Column column) const { return fields_[column]->Size(); }

std::string ContactStore::KeyName() const {
    // "#" announces row numbers, matching the "#1", "#2" that CurrentKey gives for a table without
    // a usable key.
    if (key_.empty()) return "#";
    std::string out;
    for (const TField* f : key_) {
        if (!out.empty()) out.push_back('+');
        out += f->FieldName();
    }
    return out;
}

void ContactStore::First() {
    table_->First();
    // The position counts from 1 and moves only with First and Next, so a "#" key is right only
    // for a walk begun with First.
    place_ = 1;
}

bool ContactStore::Eof() const { return table_->Eof() || table_->IsEmpty(); }

void ContactStore::Next() {
    table_->Next();
    ++place_;
}

void ContactStore::Current(Contact* contact) const {
    for (std::size_t c = 0; c < kColumnCount; ++c) fields_[c]->AsStringInto((*contact)[c]);
}

std::string ContactStore::CurrentKey() const {
    std::string out;
    if (key_.empty()) return out.append("#").append(std::to_string(place_));
    for (const TField* f : key_) {
        if (!out.empty()) out.push_back('+');
        // The values are joined in the order of the index fields, as in KeyName: 12 and 3 give
        // "12+3".
        out += f->AsString();
    }
    return out;
}

engine::Database& ContactStore::Connection() const { return *database_->Connection(); }

void ContactStore::StartTransaction() { database_->StartTransaction(); }
void ContactStore::Commit() { database_->Commit(); }
void ContactStore::Rollback() { database_->Rollback(); }

void ContactStore::Append(const Contact& contact) {
    // One row for every append: its strings keep their storage.
    row_.resize(columnCount_);
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        // The row is laid out by field number, not in Column order. Table columns other than the
        // six are not assigned here.
        engine::Value& v = row_[static_cast<std::size_t>(fields_[c]->FieldNo())];
        // An empty value is stored as monostate, not as empty text. This also clears what the
        // previous contact left in the reused row.
        if (contact[c].empty())
            v.emplace<std::monostate>();
        else if (auto* text = std::get_if<std::string>(&v))
            text->assign(contact[c]);
        else
            v.emplace<std::string>(contact[c]);
    }
    // The row holds all columnCount_ values, not just the six, and is kept for the next call.
    table_->AppendRecord(row_);
}

}  // namespace nv::contacts
