// The whole-program benchmark: from process start to the first contact's
// text painted in DBEdit1, against a bare Qt window of six line edits
// started the same way, and the cost of one navigator Next in the window
// against the bare window's own step. Offscreen platform.
#pragma once

#include "report.h"

#include <string>
#include <vector>

namespace nv::bench {

// Parent side: spawns the children for the table at dbPath (not changed);
// workDir holds the program's alias file.
std::vector<Row> MeasureWindow(long size, const std::string& dbPath, const std::string& workDir,
                               int reps);

// The child side prints "start<TAB>ns" (the clock at the end of the
// first paint) and, with nexts > 0, "next<TAB>ns" (the median step).
// The program: NorvelaPro in its run frame, with the alias file named by
// NORVELA_ENGINE_CONFIG. (The bare window is norvela-bench-bare.)
int RunProgramChild(const std::string& expected, int nexts);

}  // namespace nv::bench
