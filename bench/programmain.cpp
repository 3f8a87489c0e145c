// norvela-bench-program: the window benchmark's own side, the whole
// program, as a process of its own.
//   norvela-bench-program DB EXPECTED [REPS OPS]
#include "programwindow.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    return nv::bench::RunProgramWindow(nv::bench::ParseWindowChildArgs(argc, argv, 1));
}
