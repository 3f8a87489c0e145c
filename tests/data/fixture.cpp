// The data-layer test fixture.
#include "tests/data/fixture.h"

#include "data/dberror.h"

namespace nv::test {

// Gives the data-layer tests their scripted surroundings: the prompts answer from preset fields
// and count their showings, the link logs what it hears, and Contacts builds the components over a
// real file behind the failing driver. Configure comes before Build, because it drops the module
// and resets the session; Open runs the whole sequence after storing the rows.
bool ScriptedLogin::Login(const std::string& databaseName, std::string& userName,
                          std::string& password) {
    ++shown;
    seenDatabase = databaseName;
    seenUser = userName;
    if (!confirm) return false;
    if (typeUser) userName = *typeUser;
    password = typePassword;
    return true;
}

bool ScriptedPassword::AskPassword(TSession& session) {
    ++shown;
    if (confirmations <= 0) return false;
    --confirmations;
    if (!add.empty()) session.AddPassword(add);
    return true;
}

void RecordingLink::Note(const std::string& name) {
    events.push_back(name);
    // The event is logged before the throw, so a test also sees the one that failed.
    if (name == throwOn) throw EDatabaseError("boom " + name);
}

Contacts::Contacts() = default;

Contacts::~Contacts() {
    // Members are destroyed only after this body, when the session would already be gone, so the
    // module and its components are released by hand first.
    module.reset();
    DestroySession();
}

std::string Contacts::RealAlias(const std::string& name, const std::string& extra) const {
    return "[" + name + "]\nDRIVER=SQLITE\nPATH=" + db.DbPath() + "\n" + extra;
}

std::string Contacts::FailingAlias(const std::string& name, const std::string& target,
                                   const std::string& extra) {
    return "[" + name + "]\nDRIVER=FAILING\nTARGET=" + target + "\n" + extra;
}

void Contacts::Configure(const std::string& config) {
    module.reset();
    db.WriteConfig(config);
    ResetSession();
    // The prompters and the driver belong to one session, so they are set again after the reset.
    Session().SetLoginPrompter(&login);
    Session().SetPasswordPrompter(&password);
    RegisterFailingDriver();
    Plan().Clear();
}

void Contacts::Configure() {
    // The USER NAME line is what makes a connection through nvo show the login prompt.
    Configure(RealAlias("real") + FailingAlias("nvo", "real", "USER NAME=OWNER\n"));
}

void Contacts::Build() {
    module = std::make_unique<TestModule>();
    table = new TTable(module.get());
    table->SetName("Table1");
    table->SetDatabaseName("DBnorvela");
    table->SetTableName("TBLNORVELA");
    database = new TDatabase(module.get());
    database->SetName("Database1");
    database->SetAliasName("nvo");
    database->SetDatabaseName("DBnorvela");
    database->SetParams({"USER NAME=SYSDBA"});
    source = new TDataSource(module.get());
    source->SetName("DataSource1");
    source->SetDataSet(table);
}

void Contacts::Open(const std::vector<std::vector<std::string>>& rows) {
    db.CreateContacts(rows);
    Configure();
    Build();
    database->Open();
    table->Open();
}

std::string Contacts::Nome() const {
    if (!table->HasRecord()) return "<none>";
    return table->FieldByName("NOME")->AsString();
}

std::vector<std::string> Contacts::Stored(const std::string& column) {
    return db.Query("SELECT " + column + " FROM TBLNORVELA ORDER BY ID");
}

}  // namespace nv::test
