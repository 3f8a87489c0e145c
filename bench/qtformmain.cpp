// norvela-bench-qtform: the window benchmark's Qt form peers as a process of
// their own; the last argument picks the form ("manual", the default, or
// "row").
//   norvela-bench-qtform DB EXPECTED [REPS OPS [manual|row]]
#include "qtform.h"

#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    using nv::bench::QtFormSubmit;
    QtFormSubmit submit = QtFormSubmit::manualSubmit;
    if (argc > 5) {
        if (std::strcmp(argv[5], "row") == 0)
            submit = QtFormSubmit::rowChange;
        else if (std::strcmp(argv[5], "manual") != 0)
            return 2;
    }
    return nv::bench::RunQtForm(nv::bench::ParseWindowChildArgs(argc, argv, 1), submit);
}
