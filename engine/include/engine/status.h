// Status: the engine's one result type. OK, or a 16-bit code (its high byte
// is the category) with an error stack of entries. Built by its factory
// functions; the data layer turns a failed Status into EDBEngineError. The
// failures that callers tell apart have constructors and predicates of
// their own names, so that no caller compares codes.
#pragma once

#include "engine/codes.h"

#include <string>
#include <vector>

namespace nv::engine {

struct ErrorEntry {
    Code code = 0;
    std::string nativeCode;  // the server's own code (SQLite's number, a SQLSTATE); empty if none
    std::string context;     // the detail: a file, a table, the server's message
};

class Status {
public:
    Status() = default;  // OK
    static Status OK() { return Status(); }
    // A failure whose stack starts with one entry (code, context, native).
    static Status Error(Code code, std::string context = {}, std::string nativeCode = {});

    // The failures that callers tell apart (see codes.h for each); each has
    // its predicate below.
    static Status AtEnd(std::string context = {}, std::string nativeCode = {});
    static Status AtBeginning(std::string context = {}, std::string nativeCode = {});
    static Status RecordNotFound(std::string context = {}, std::string nativeCode = {});
    static Status RecordChanged(std::string context = {}, std::string nativeCode = {});
    static Status TableReadOnly(std::string context = {}, std::string nativeCode = {});
    static Status InsufficientRights(std::string context = {}, std::string nativeCode = {});
    static Status UnknownAlias(std::string context = {}, std::string nativeCode = {});
    static Status ConnectionLost(std::string context = {}, std::string nativeCode = {});
    static Status ConfigError(std::string context = {}, std::string nativeCode = {});
    static Status GeneralSql(std::string context = {}, std::string nativeCode = {});
    static Status TableNotFound(std::string context = {}, std::string nativeCode = {});
    static Status NotSupported(std::string context = {}, std::string nativeCode = {});
    static Status SchemaTooNew(std::string context = {}, std::string nativeCode = {});
    static Status SchemaTooOld(std::string context = {}, std::string nativeCode = {});

    // Pushes a further entry onto the error stack (no effect on OK).
    Status& add(Code code, std::string context = {}, std::string nativeCode = {});

    bool ok() const { return code_ == 0; }
    Code code() const { return code_; }
    Category category() const { return CategoryOf(code_); }
    bool isNotFound() const { return category() == Category::NotFound; }  // the category
    bool isAtEnd() const { return code_ == code::AtEnd; }
    bool isAtBeginning() const { return code_ == code::AtBeginning; }
    bool isRecordNotFound() const { return code_ == code::RecordNotFound; }
    bool isRecordChanged() const { return code_ == code::RecordChanged; }
    bool isTableReadOnly() const { return code_ == code::TableReadOnly; }
    bool isInsufficientRights() const { return code_ == code::InsufficientRights; }
    bool isUnknownAlias() const { return code_ == code::UnknownAlias; }
    bool isConnectionLost() const { return code_ == code::ConnectionLost; }
    bool isConfigError() const { return code_ == code::ConfigError; }
    bool isGeneralSql() const { return code_ == code::GeneralSql; }
    bool isTableNotFound() const { return code_ == code::TableNotFound; }
    bool isNotSupported() const { return code_ == code::NotSupported; }
    bool isSchemaTooNew() const { return code_ == code::SchemaTooNew; }
    bool isSchemaTooOld() const { return code_ == code::SchemaTooOld; }
    const std::vector<ErrorEntry>& entries() const { return entries_; }

    // For logs and tests: description and contexts on one line.
    std::string toString() const;

private:
    static Status Failure(Code code, std::string& context, std::string& nativeCode);

    Code code_ = 0;
    std::vector<ErrorEntry> entries_;
};

}  // namespace nv::engine
