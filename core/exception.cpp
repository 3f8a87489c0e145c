// Exception: records where it was raised.
#include "core/exception.h"

namespace nv {

__attribute__((noinline)) Exception::Exception(std::string message)
    : message_(std::move(message)), address_(__builtin_return_address(0)) {}

Exception::~Exception() = default;

EOverflow::EOverflow() : Exception("Floating point overflow") {}

void Abort() { throw EAbort(std::string()); }

}  // namespace nv
