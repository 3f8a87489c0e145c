// A test driver that stands in front of a real database and refuses chosen
// operations with chosen codes. Registered with the session's engine under
// the type "FAILING"; an alias of that type names the real alias it wraps
// in TARGET. What it was asked is recorded in the plan for the tests.
#pragma once

#include "engine/engine.h"

#include <map>
#include <string>

namespace nv::test {

struct FailPlan {
    struct Rule {
        engine::Code code = 0;
        int times = -1;  // failures left; -1: every time
        std::string context;
    };
    // Operation names: "open", "openTable", "setToBegin", "setToEnd", "next",
    // "prior", "current", "lock" (current with lock), "releaseLock",
    // "modify", "insert", "remove", "reread".
    std::map<std::string, Rule> rules;
    std::map<std::string, int> calls;
    engine::ParamList lastParams;   // given to open
    std::string lastPassword;       // given to open
    bool readOnlyCursor = false;    // cursors report themselves read-only
    bool temporaryCursor = false;   // cursors report a temporary table

    void Fail(const std::string& op, engine::Code code, int times = -1, std::string context = {});
    void Clear() { *this = FailPlan(); }
    // Counts the call; the failure due, if any.
    engine::Status Take(const std::string& op);
};

FailPlan& Plan();

// Registers the driver with Session().Engine() (starting the session).
void RegisterFailingDriver();

}  // namespace nv::test
