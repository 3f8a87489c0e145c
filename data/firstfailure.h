// FirstFailure and TellEach: how the data layer tells everyone even when
// one of them throws. Each step runs; the first failure is kept and passes
// on once all have run.
#pragma once

#include <algorithm>
#include <exception>
#include <vector>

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

// Tells each member of list in turn, passing over one that left the list
// while an earlier one was told (list may change meanwhile). Every member
// is told even when one throws; the first failure passes on.
template <class T, class Tell>
void TellEach(const std::vector<T*>& list, Tell&& tell) {
    FirstFailure failure;
    const std::vector<T*> members = list;
    for (T* member : members)
        if (std::find(list.begin(), list.end(), member) != list.end())
            failure.Run([&] { tell(member); });
    failure.Rethrow();
}

}  // namespace nv
