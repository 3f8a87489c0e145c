// norvela-bench-bare: the window benchmark's floor as a process of its own.
//   norvela-bench-bare DB EXPECTED [REPS OPS]
#include "barewindow.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    return nv::bench::RunBareWindow(nv::bench::ParseWindowChildArgs(argc, argv, 1));
}
