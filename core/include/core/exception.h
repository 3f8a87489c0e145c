// The root of the program's exception family: every failure the program
// reports is an Exception that carries a message text. Whoever throws owns
// the object; the error boxes only read it.
#pragma once

#include <string>
#include <exception>

namespace nv {

class Exception : public std::exception {
public:
    // Records the address of the code that raised it (for the fatal error box).
    explicit Exception(std::string message);
    ~Exception() override;

    // The class name shown by the fatal error box, e.g. "EDatabaseError".
    virtual const char* ClassName() const { return "Exception"; }

    const std::string& Message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    // Code address inside the executable or shared library that raised it.
    const void* RaiseAddress() const { return address_; }
    // A helper that raises on its caller's behalf names that caller: the
    // helper is not inlined and passes its __builtin_return_address(0).
    void SetRaiseAddress(const void* address) { address_ = address; }

private:
    std::string message_;
    const void* address_ = nullptr;
};

// The silent exception: shown by no error box.
class EAbort : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EAbort"; }
};

// A floating-point result too large for a double: "Floating point overflow".
class EOverflow : public Exception {
public:
    EOverflow();
    const char* ClassName() const override { return "EOverflow"; }
};

// Raises EAbort with an empty message.
[[noreturn]] void Abort();

}  // namespace nv
