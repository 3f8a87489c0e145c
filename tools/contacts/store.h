// The contact table TBLNORVELA of an engine alias, reached through the
// data-access layer for the contacts command: the connection with its
// login (the password asked on the terminal or read from a descriptor,
// never kept), the six columns and their widths, the row key, reading the
// contacts in the table's order and appending many of them in one
// transaction. Owns its session objects; one per command run.
#pragma once

#include "contacts/mapping.h"

#include "engine/value.h"

#include <memory>
#include <string>
#include <vector>

namespace nv::engine {
class Database;
}

namespace nv {
class TComponent;
class TDatabase;
class TField;
class TTable;
}  // namespace nv

namespace nv::contacts {

class StoreLogin;

struct StoreOptions {
    std::string configPath;  // empty: the engine's default alias file
    std::string alias = "nvo";
    int passwordFd = -1;  // -1: ask on the terminal
};

class ContactStore {
public:
    // Connects and opens the table; raises nv::Exception (an engine error,
    // "Cannot connect to database", "Field '%s' not found") on failure, or
    // std::runtime_error naming the alias file when it, the alias or the
    // table is missing.
    ContactStore(const StoreOptions& options, bool readOnly);
    ~ContactStore();
    ContactStore(const ContactStore&) = delete;
    ContactStore& operator=(const ContactStore&) = delete;

    // Why the login could not be asked (no terminal, an unreadable
    // descriptor); empty when it was.
    static std::string LoginProblem();

    const std::string& alias() const { return alias_; }
    bool CanModify() const;
    // Raises std::runtime_error when the table is found damaged (a quick
    // look through its pages, where the driver has one).
    void CheckBeforeWriting();
    // A column's width in characters; 0 for none.
    int Width(Column column) const;
    // The name of the key column(s) for listings, "ID" say.
    std::string KeyName() const;

    // Reading in the table's order: First, then Current and Next while !Eof.
    void First();
    bool Eof() const;
    void Next();
    void Current(Contact* contact) const;
    // The current row's key as text ("#N": its place, when the table has
    // no primary key).
    std::string CurrentKey() const;

    // The open database, for the sync's own tables beside TBLNORVELA.
    engine::Database& Connection() const;

    // Writing.
    void StartTransaction();
    void Commit();
    void Rollback();
    void Append(const Contact& contact);

private:
    std::string alias_;
    std::unique_ptr<TComponent> owner_;
    std::unique_ptr<StoreLogin> login_;
    TDatabase* database_ = nullptr;
    TTable* table_ = nullptr;
    TField* fields_[kColumnCount] = {};
    std::vector<TField*> key_;
    std::size_t columnCount_ = 0;
    std::vector<engine::Value> row_;
    long place_ = 0;
};

}  // namespace nv::contacts
