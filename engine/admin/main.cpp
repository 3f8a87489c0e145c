// norvela-engine: the entry of the engine's admin tool.
#include "admin/admintool.h"

#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    nv::engine::AdminTool tool(std::cout, std::cerr);
    return tool.run(args);
}
