// Status: building the engine's result values and their one-line form for
// logs and tests. Part of the engine base library.
#include "engine/status.h"

#include <cstdio>
#include <utility>

namespace nv::engine {

Status Status::Error(Code code, std::string context, std::string nativeCode) {
    Status s;
    // A failure always has a code; a zero code would read as success.
    s.code_ = code == code::OK ? code::Internal : code;
    s.entries_.push_back(ErrorEntry{s.code_, std::move(nativeCode), std::move(context)});
    return s;
}

Status Status::AtEnd(std::string context, std::string nativeCode) {
    return Error(code::AtEnd, std::move(context), std::move(nativeCode));
}

Status Status::AtBeginning(std::string context, std::string nativeCode) {
    return Error(code::AtBeginning, std::move(context), std::move(nativeCode));
}

Status Status::RecordNotFound(std::string context, std::string nativeCode) {
    return Error(code::RecordNotFound, std::move(context), std::move(nativeCode));
}

Status Status::RecordChanged(std::string context, std::string nativeCode) {
    return Error(code::RecordChanged, std::move(context), std::move(nativeCode));
}

Status Status::TableReadOnly(std::string context, std::string nativeCode) {
    return Error(code::TableReadOnly, std::move(context), std::move(nativeCode));
}

Status Status::InsufficientRights(std::string context, std::string nativeCode) {
    return Error(code::InsufficientRights, std::move(context), std::move(nativeCode));
}

Status Status::UnknownAlias(std::string context, std::string nativeCode) {
    return Error(code::UnknownAlias, std::move(context), std::move(nativeCode));
}

Status Status::ConnectionLost(std::string context, std::string nativeCode) {
    return Error(code::ConnectionLost, std::move(context), std::move(nativeCode));
}

Status Status::ConfigError(std::string context, std::string nativeCode) {
    return Error(code::ConfigError, std::move(context), std::move(nativeCode));
}

Status Status::GeneralSql(std::string context, std::string nativeCode) {
    return Error(code::GeneralSql, std::move(context), std::move(nativeCode));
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
