// Exception: records where it was raised.
#include "core/exception.h"

namespace nv {

__attribute__((noinline)) Exception::Exception(std::string message)
    : message_(std::move(message)), address_(__builtin_return_address(0)) {}

Exception::~Exception() = default;

// Raised as "throw EOverflow()": the caller of this constructor raises it.
__attribute__((noinline)) EOverflow::EOverflow() : Exception("Floating point overflow") {
    SetRaiseAddress(__builtin_return_address(0));
}

__attribute__((noinline)) void Abort() {
    EAbort abort{std::string()};
    abort.SetRaiseAddress(__builtin_return_address(0));
    throw abort;
}

}  // namespace nv
