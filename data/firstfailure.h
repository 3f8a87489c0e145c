// FirstFailure: how the data layer tells everyone even when one of them
// throws. Each step runs; the first failure is kept and passes on once all
// have run.
#pragma once

#include <exception>

namespace nv {

class FirstFailure {
public:
    template <class Step>
    void Run(Step&& step) {
        try {
            step();
        } catch (...) {
            Keep();
        }
    }
    // Inside a catch block: keeps the exception being handled, unless an
    // earlier one is kept.
    void Keep() {
        if (!first_) first_ = std::current_exception();
    }
    bool Failed() const { return first_ != nullptr; }
    // Passes the kept failure on; nothing when there is none.
    void Rethrow() const {
        if (first_) std::rethrow_exception(first_);
    }

private:
    std::exception_ptr first_;
};

}  // namespace nv
