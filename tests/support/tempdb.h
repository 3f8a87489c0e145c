// TempDb: a throwaway SQLite database and engine alias file in a temporary
// folder, for tests that use the real engine. The folder goes with the object.
#pragma once

#include <QTemporaryDir>

#include <string>
#include <vector>

namespace nv::test {

class TempDb {
public:
    TempDb();
    ~TempDb();

    std::string Dir() const;
    // The database file (created by Exec or CreateContacts).
    std::string DbPath() const;
    // The alias file; written by WriteAliases.
    std::string ConfigPath() const;

    // Runs SQL against the database file (creates it); fails the test on error.
    void Exec(const std::string& sql);
    // TBLNORVELA with an integer key and the six text columns, plus rows.
    void CreateContacts(const std::vector<std::vector<std::string>>& rows = {});
    // Writes the alias file verbatim and points NORVELA_ENGINE_CONFIG at it.
    void WriteConfig(const std::string& text);
    // An alias "nvo" on DbPath(), with extra parameter lines.
    void WriteDefaultAlias(const std::string& extraLines = {});
    // First column of the rows of a query, as text ("NULL" for null).
    std::vector<std::string> Query(const std::string& sql);

private:
    QTemporaryDir dir_;
    std::string oldConfig_;
    bool hadConfig_ = false;
};

}  // namespace nv::test
