// norvela-contacts: the contacts command beside the address book window.
// Imports vCard and CSV files into TBLNORVELA in one transaction, exports
// the table as vCard (one stream or one file per contact) or CSV, lists
// and searches the contacts and finds probable duplicates, syncs them both
// ways with a vdir folder or a CardDAV address book, and lists and brings
// back deleted contacts, on any engine alias. Kept apart from main() so that it can be tested.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace nv::contacts {

class ContactStore;
struct ImportRequest;
struct StoreOptions;

class ContactsTool {
public:
    enum Exit { Done = 0, Refused = 1, Usage = 2 };

    ContactsTool(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    // args without the program name.
    int run(const std::vector<std::string>& args);
    // Whether a long import or export shows its progress line (on a terminal).
    void SetProgress(bool shown) { progress_ = shown; }

private:
    int usage(const std::string& problem);
    int importFiles(const StoreOptions& store, const std::vector<std::string>& args);
    // The options and the inputs of an import, opened; Done or the refusal.
    int readImportArgs(const std::vector<std::string>& args, ImportRequest* request);
    // The import's one transaction: every contact of every input, or none.
    int importInto(ContactStore& store, const ImportRequest& request);
    int exportTable(const StoreOptions& store, const std::vector<std::string>& args);
    int list(const StoreOptions& store, const std::vector<std::string>& args);
    int duplicates(const StoreOptions& store, const std::vector<std::string>& args);
    // sync and sync-status (status: a dry run that says so).
    int sync(const StoreOptions& store, const std::vector<std::string>& args, bool status);
    int deleted(const StoreOptions& store, const std::vector<std::string>& args);
    int restore(const StoreOptions& store, const std::vector<std::string>& args);
    // One line on standard error.
    int refuse(const std::string& message);
    // One line on standard error, for a part of the command that is not
    // installed or cannot be loaded; ends as a usage error does.
    int unavailable(const std::string& message);

    std::ostream& out_;
    std::ostream& err_;
    bool progress_ = false;
};

}  // namespace nv::contacts
