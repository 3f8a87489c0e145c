// The data layer's side of the benchmark.
#include "layer.h"

#include "data/database.h"
#include "data/field.h"
#include "data/prompts.h"
#include "data/session.h"
#include "data/table.h"

#include <fstream>

namespace nv::bench {

// Answers the login prompt with the user name offered and a fixed password.
class LayerSide::Prompter : public LoginPrompter {
public:
    explicit Prompter(std::string password) : password_(std::move(password)) {}
    bool Login(const std::string&, std::string&, std::string& password) override {
        password = password_;
        return true;
    }

private:
    std::string password_;
};

std::string LayerSide::SqliteAlias(const std::string& dbPath) {
    return "DRIVER=SQLITE\nPATH=" + dbPath + "\n";
}

LayerSide::LayerSide(const std::string& aliasLines, const std::string& workDir,
                     std::string password, const std::string& tableName,
                     const std::string& databaseName) {
    const std::string config = workDir + "/engine.ini";
    {
        std::ofstream out(config);
        out << "[bench]\n" << aliasLines;
    }
    Session().SetConfigPath(config);
    if (!password.empty()) {
        prompter_ = std::make_unique<Prompter>(std::move(password));
        Session().SetLoginPrompter(prompter_.get());
    }
    database_ = std::make_unique<TDatabase>(nullptr);
    database_->SetName("Database1");
    database_->SetAliasName("bench");
    database_->SetDatabaseName(databaseName);
    database_->SetLoginPrompt(prompter_ != nullptr);
    table_ = std::make_unique<TTable>(nullptr);
    table_->SetName("Table1");
    table_->SetDatabaseName(databaseName);
    table_->SetTableName(tableName);
}

LayerSide::~LayerSide() {
    // Table first, then its connection, then the session. The resets are explicit because members
    // are otherwise destroyed only after this body, so after DestroySession(). prompter_ is left
    // to that later stage and is still alive while the session goes.
    table_.reset();
    database_.reset();
    DestroySession();
}

void LayerSide::Open() {
    database_->Open();
    OpenTable();
}

void LayerSide::Close() {
    CloseTable();
    database_->Close();
}

void LayerSide::OpenTable() {
    table_->Open();
    BindFields();
}

void LayerSide::CloseTable() {
    table_->Close();
    // Nulling the pointers makes FirstName() return an empty string until OpenTable() binds them
    // again.
    for (TField*& f : fields_) f = nullptr;
}

void LayerSide::BindFields() {
    for (int i = 0; i < kBoxCount; ++i) fields_[i] = table_->FieldByName(kContactColumns[i]);
}

void LayerSide::First() { table_->First(); }
void LayerSide::Last() { table_->Last(); }

void LayerSide::Next(int steps) {
    for (int i = 0; i < steps; ++i) table_->Next();
}

void LayerSide::Prior(int steps) {
    for (int i = 0; i < steps; ++i) table_->Prior();
}

void LayerSide::EditPost(const std::string& surname) {
    table_->Edit();
    fields_[1]->SetAsString(surname);
    table_->Post();
}

void LayerSide::InsertPost(const ContactTexts& c) {
    table_->Insert();
    for (int i = 0; i < kBoxCount; ++i) fields_[i]->SetAsString(c[static_cast<std::size_t>(i)]);
    table_->Post();
}

void LayerSide::Delete() { table_->Delete(); }
void LayerSide::Refresh() { table_->Refresh(); }

void LayerSide::Find(const std::string& text) {
    if (!table_->Find(text, true)) throw std::runtime_error("no contact holds " + text);
}

std::string LayerSide::FirstName() const {
    return fields_[0] ? fields_[0]->AsString() : std::string();
}

}  // namespace nv::bench
