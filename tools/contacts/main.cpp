// norvela-contacts: the entry of the contacts command.
#include "contacts/contactstool.h"

#include <unistd.h>

#include <iostream>

// Hands the arguments after the program name to the tool, with progress on only when standard
// error is a terminal.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    nv::contacts::ContactsTool tool(std::cout, std::cerr);
    tool.SetProgress(::isatty(STDERR_FILENO) == 1);
    const int code = tool.run(args);
    std::cout.flush();
    return code;
}
