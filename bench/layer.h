// LayerSide: the benchmark's own side. The same operations as the floors,
// done through the session, TDatabase and TTable on the same table, on an
// alias of the benchmark's own (SQLite or PostgreSQL). Owned by the
// benchmark run of one size.
#pragma once

#include "side.h"

#include <memory>
#include <string>

namespace nv {
class TDatabase;
class TField;
class TTable;
}  // namespace nv

namespace nv::bench {

class LayerSide : public Side {
public:
    // Writes an alias file in workDir with the alias lines (DRIVER=... and
    // the driver's parameters) and points the session at it. A password,
    // when given, is what the login prompt answers.
    // The table and the connection's name may be given (a second side in
    // the same process needs a connection of its own).
    LayerSide(const std::string& aliasLines, const std::string& workDir, std::string password = {},
              const std::string& tableName = "TBLNORVELA",
              const std::string& databaseName = "DBbench");
    // The alias lines of an SQLite file.
    static std::string SqliteAlias(const std::string& dbPath);
    ~LayerSide() override;
    LayerSide(const LayerSide&) = delete;
    LayerSide& operator=(const LayerSide&) = delete;

    // Connects and opens the table: the first contact is current.
    void Open() override;
    void Close() override;
    // Opens (closes) the table on the open connection.
    void OpenTable() override;
    void CloseTable() override;

    void First() override;
    void Last() override;
    void Next(int steps) override;
    void Prior(int steps) override;
    void EditPost(const std::string& surname) override;
    void InsertPost(const ContactTexts& c) override;
    void Delete() override;
    void Refresh() override;
    void Find(const std::string& text) override;

    // The current contact's first name (checks that the sides agree).
    std::string FirstName() const;

private:
    void BindFields();

    class Prompter;
    std::unique_ptr<Prompter> prompter_;
    std::unique_ptr<TDatabase> database_;
    std::unique_ptr<TTable> table_;
    TField* fields_[kBoxCount] = {};
};

}  // namespace nv::bench
