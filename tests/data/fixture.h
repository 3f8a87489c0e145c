// Shared pieces of the data-layer tests: a module to own components,
// scripted login and password prompts, and the contact set-up (a real
// SQLite file behind an alias, wrapped by the failing driver).
#pragma once

#include "core/component.h"
#include "data/database.h"
#include "data/datalink.h"
#include "data/datasource.h"
#include "data/prompts.h"
#include "data/session.h"
#include "data/table.h"
#include "tests/data/faildriver.h"
#include "tests/support/tempdb.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nv::test {

class TestModule : public TComponent {
public:
    TestModule() : TComponent(nullptr) { SetName("DataModule1"); }
    const char* ClassName() const override { return "TTestModule"; }
};

class ScriptedLogin : public LoginPrompter {
public:
    bool confirm = true;
    std::optional<std::string> typeUser;  // replaces the offered name
    std::string typePassword;
    int shown = 0;
    std::string seenDatabase;
    std::string seenUser;

    bool Login(const std::string& databaseName, std::string& userName, std::string& password) override;
};

class ScriptedPassword : public PasswordPrompter {
public:
    int confirmations = 0;  // times to confirm before cancelling
    std::string add;        // password added each time
    int shown = 0;

    bool AskPassword(TSession& session) override;
};

// Records the events a link hears; can be told to throw on one of them.
class RecordingLink : public TDataLink {
public:
    std::vector<std::string> events;
    std::string throwOn;  // event name that throws EDatabaseError "boom <name>"
    int updates = 0;

protected:
    void ActiveChanged() override { Note("active"); }
    void EditingChanged() override { Note("editing"); }
    void DataSetChanged() override { Note("changed"); }
    void DataSetScrolled() override { Note("scrolled"); }
    void RecordChanged(TField*) override { Note("record"); }
    void UpdateData() override {
        ++updates;
        Note("update");
    }
    void CheckBrowseMode() override { Note("check"); }

private:
    void Note(const std::string& name);
};

struct Contacts {
    TempDb db;
    ScriptedLogin login;
    ScriptedPassword password;
    std::unique_ptr<TestModule> module;
    TDatabase* database = nullptr;
    TTable* table = nullptr;
    TDataSource* source = nullptr;

    Contacts();
    ~Contacts();

    // "[name]\nDRIVER=SQLITE\nPATH=<db>\n" + extra lines.
    std::string RealAlias(const std::string& name, const std::string& extra = {}) const;
    // An alias of the failing driver in front of target.
    static std::string FailingAlias(const std::string& name, const std::string& target,
                                    const std::string& extra = {});
    // Writes the aliases, gives a fresh session with the prompters and the
    // failing driver, and clears the plan. Default: "real" on the file and
    // "nvo" failing in front of it, with a USER NAME.
    void Configure(const std::string& config);
    void Configure();
    // Table1, Database1 (alias "nvo", DBnorvela, USER NAME=SYSDBA) and
    // DataSource1 in a fresh module.
    void Build();
    // Configure + Build + CreateContacts(rows) + Database1 connected + Table1 open.
    void Open(const std::vector<std::vector<std::string>>& rows);

    // The current record's NOME, or "<none>" when there is none.
    std::string Nome() const;
    std::vector<std::string> Stored(const std::string& column = "NOME");
};

}  // namespace nv::test
