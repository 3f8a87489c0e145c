// Status: building the engine's result values and their one-line form for
// logs and tests. Part of the engine base library.
#include "engine/status.h"

#include <cstdio>
#include <utility>

namespace nv::engine {

// Every failure is built here, its texts moved in once (the named
// constructors cost no more than Error).
Status Status::Failure(Code code, std::string& context, std::string& nativeCode) {
    Status s;
    // A failure always has a code; a zero code would read as success.
    s.code_ = code == code::OK ? code::Internal : code;
    s.entries_.push_back(ErrorEntry{s.code_, std::move(nativeCode), std::move(context)});
    return s;
}

Status Status::Error(Code code, std::string context, std::string nativeCode) {
    return Failure(code, context, nativeCode);
}

Status Status::AtEnd(std::string context, std::string nativeCode) {
    return Failure(code::AtEnd, context, nativeCode);
}

Status Status::AtBeginning(std::string context, std::string nativeCode) {
    return Failure(code::AtBeginning, context, nativeCode);
}

Status Status::RecordNotFound(std::string context, std::string nativeCode) {
    return Failure(code::RecordNotFound, context, nativeCode);
}

Status Status::RecordChanged(std::string context, std::string nativeCode) {
    return Failure(code::RecordChanged, context, nativeCode);
}

Status Status::TableReadOnly(std::string context, std::string nativeCode) {
    return Failure(code::TableReadOnly, context, nativeCode);
}

Status Status::InsufficientRights(std::string context, std::string nativeCode) {
    return Failure(code::InsufficientRights, context, nativeCode);
}

Status Status::UnknownAlias(std::string context, std::string nativeCode) {
    return Failure(code::UnknownAlias, context, nativeCode);
}

Status Status::ConnectionLost(std::string context, std::string nativeCode) {
    return Failure(code::ConnectionLost, context, nativeCode);
}

Status Status::ConfigError(std::string context, std::string nativeCode) {
    return Failure(code::ConfigError, context, nativeCode);
}

Status Status::GeneralSql(std::string context, std::string nativeCode) {
    return Failure(code::GeneralSql, context, nativeCode);
}

Status Status::TableNotFound(std::string context, std::string nativeCode) {
    return Failure(code::TableNotFound, context, nativeCode);
}

Status Status::NotSupported(std::string context, std::string nativeCode) {
    return Failure(code::NotSupported, context, nativeCode);
}

Status Status::SchemaTooNew(std::string context, std::string nativeCode) {
    return Failure(code::SchemaTooNew, context, nativeCode);
}

Status Status::SchemaTooOld(std::string context, std::string nativeCode) {
    return Failure(code::SchemaTooOld, context, nativeCode);
}

Status& Status::add(Code code, std::string context, std::string nativeCode) {
    if (!ok()) entries_.push_back(ErrorEntry{code, std::move(nativeCode), std::move(context)});
    return *this;
}

std::string Status::toString() const {
    if (ok()) return "OK";
    char hex[16];
    std::snprintf(hex, sizeof hex, "$%.4X", static_cast<unsigned>(code_));
    std::string out = Describe(code_);
    if (out.empty()) out = "Database engine error";
    out += " (";
    out += hex;
    out += ")";
    for (const ErrorEntry& e : entries_) {
        if (e.context.empty()) continue;
        out += ": ";
        out += e.context;
        if (!e.nativeCode.empty()) out += " [" + e.nativeCode + "]";
    }
    return out;
}

}  // namespace nv::engine
