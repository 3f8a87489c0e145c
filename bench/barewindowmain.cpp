// norvela-bench-bare: the window benchmark's floor as a process of its own.
//   norvela-bench-bare DB EXPECTED [NEXTS]
#include "barewindow.h"

#include <string>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    return nv::bench::RunBareWindow(argv[1], argv[2], argc >= 4 ? std::stoi(argv[3]) : 0);
}
