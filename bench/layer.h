// LayerSide: the benchmark's own side. The same operations as the floor,
// done through the session, TDatabase and TTable on the same file, on an
// alias of the benchmark's own. Owned by the benchmark run of one size.
#pragma once

#include "contact.h"

#include <memory>
#include <string>

namespace nv {
class TDatabase;
class TField;
class TTable;
}  // namespace nv

namespace nv::bench {

class LayerSide {
public:
    // Writes an alias file in workDir naming dbPath and points the session
    // at it.
    LayerSide(const std::string& dbPath, const std::string& workDir);
    ~LayerSide();
    LayerSide(const LayerSide&) = delete;
    LayerSide& operator=(const LayerSide&) = delete;

    // Connects and opens the table: the first contact is current.
    void Open();
    void Close();
    // Opens (closes) the table on the open connection.
    void OpenTable();
    void CloseTable();

    void First();
    void Last();
    void Next(int steps);
    void Prior(int steps);
    void EditPost(const std::string& surname);
    void InsertPost(const ContactTexts& c);
    void Delete();
    void Refresh();

    // The current contact's first name (checks that the sides agree).
    std::string FirstName() const;

private:
    void BindFields();

    std::unique_ptr<TDatabase> database_;
    std::unique_ptr<TTable> table_;
    TField* fields_[6] = {};
};

}  // namespace nv::bench
