// The engine's admin tool, norvela-engine: lists, adds and removes aliases,
// runs SQL scripts against an alias's database and writes the default alias
// file. Owned by the tool's main(); kept apart from it so it can be tested.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace nv::engine {

class AdminTool {
public:
    enum Exit { Ok = 0, EngineError = 1, Usage = 2 };

    AdminTool(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    // args without the program name.
    int run(const std::vector<std::string>& args);

private:
    int usage(const std::string& problem);
    int list();
    int add(const std::vector<std::string>& args);
    int remove(const std::vector<std::string>& args);
    int runScript(const std::vector<std::string>& args);
    int init();

    std::ostream& out_;
    std::ostream& err_;
    std::string config_;
};

}  // namespace nv::engine
