// ReadError: the one place where EReadError is built.
#include "framework/app/readerror.h"

namespace nv {

// Not inlined, so that the error names the caller as the place it arose.
__attribute__((noinline)) void ReadError(const std::string& source, int line,
                                         const std::string& message) {
    std::string text = source;
    if (line > 0) text += ", line " + std::to_string(line);
    text += ": " + message;
    EReadError error(std::move(text));
    error.SetRaiseAddress(__builtin_return_address(0));
    throw error;
}

}  // namespace nv
