// ReadError: the one place where EReadError is built.
#include "framework/app/readerror.h"

namespace nv {

void ReadError(const std::string& source, int line, const std::string& message) {
    std::string text = source;
    if (line > 0) text += ", line " + std::to_string(line);
    text += ": " + message;
    throw EReadError(std::move(text));
}

}  // namespace nv
