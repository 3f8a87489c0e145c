// EReadError: the framework's one error type, raised when a module's
// description cannot be read or its members cannot be bound. Built only by
// ReadError(), which puts the description's name and line in front.
#pragma once

#include "core/exception.h"

#include <string>

namespace nv {

class EReadError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EReadError"; }
};

// Raises "source, line N: message" (without the line part when line is 0).
[[noreturn]] void ReadError(const std::string& source, int line, const std::string& message);

}  // namespace nv
