// The data layer's exceptions: EDatabaseError for its own refusals and
// EDBEngineError for refusals of the database engine. Both are built only
// through the functions below, which add the component prefix ("Table1: ")
// and word engine errors.
#pragma once

#include "core/exception.h"
#include "engine/status.h"

#include <string>
#include <vector>

namespace nv {

class TComponent;

class EDatabaseError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EDatabaseError"; }
};

class EDBEngineError : public EDatabaseError {
public:
    EDBEngineError(std::string message, engine::Status status);
    const char* ClassName() const override { return "EDBEngineError"; }
    engine::Code ErrorCode() const { return status_.code(); }
    const std::vector<engine::ErrorEntry>& Errors() const { return status_.entries(); }
    const engine::Status& Status() const { return status_; }

private:
    engine::Status status_;
};

// The raising functions name their caller as the place the error arose
// (what the fatal error box shows).
//
// Raises EDatabaseError with message; with a named component the message
// starts with its name and ": ".
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
// "Field '%s' not found" and the like: format holds one %s.
[[noreturn]] void DatabaseErrorFmt(const std::string& format, const std::string& arg,
                                   const TComponent* component = nullptr);
// Raises EDBEngineError for a failed status, worded by EngineErrorText.
[[noreturn]] void EngineError(const engine::Status& status);
// EngineError for a failed status; nothing on OK. Always inlined, in an
// unoptimised build too, so that the raise is made from the caller's own
// code and the fatal box names the caller, not this check.
[[gnu::always_inline]] inline void Check(const engine::Status& status) {
    if (!status.ok()) EngineError(status);
}
// Inside a catch block, after a change that the engine confirmed (done:
// "The record was saved"): raises the failure being handled again, of the
// same kind, with "<done>, but the table could not be read again:" and a
// line break before its message, so that it never reads as a failed
// change. A silent EAbort stays as it is.
[[noreturn]] void RaiseAfterWrite(const std::string& done);
// The alias that the engine found no entry for, when e is that refusal;
// empty for every other error.
std::string UnknownAliasOf(const Exception& e);
// The message of an engine error; engineStarted tells whether the session
// "Default" has started the engine.
std::string EngineErrorText(const engine::Status& status, bool engineStarted);

}  // namespace nv
