// norvela-bench-qtform: the window benchmark's Qt form peer as a process of
// its own.
//   norvela-bench-qtform DB EXPECTED [REPS OPS]
#include "qtform.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    return nv::bench::RunQtForm(nv::bench::ParseWindowChildArgs(argc, argv, 1));
}
