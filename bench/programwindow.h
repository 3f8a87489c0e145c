// The whole program as the window benchmark runs it: NorvelaPro in its run
// frame, with the alias file named by NORVELA_ENGINE_CONFIG, timed from the
// spawn to the first contact's text painted in DBEdit1, then driven through
// the in-window operations. Run as an executable of its own
// (norvela-bench-program) that links what the program links and no more,
// so that its start loads what the program's start loads.
#pragma once

#include "paintwatcher.h"

namespace nv::bench {

// Prints "start<TAB>ns" (the clock at the end of the first paint), then
// the figures of the operations asked for; returns the exit code.
int RunProgramWindow(const WindowChildArgs& args);

}  // namespace nv::bench
