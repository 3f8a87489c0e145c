// The whole-program benchmark: from process start to the first contact's
// text painted in DBEdit1, and the in-window operations (Next, First, Last,
// edit + post, insert, delete), against a bare window at the same geometry
// (start and Next) and the usual Qt form on the same file (everything),
// with each program's own peak memory; on the offscreen platform and on
// xcb under Xvfb.
#pragma once

#include "report.h"

#include <string>
#include <vector>

namespace nv::bench {

// Parent side: spawns the children for the table at dbPath (copied, never
// changed); workDir holds the program's alias file and the copies. platform
// is "offscreen" or "xcb" (DISPLAY set).
std::vector<Row> MeasureWindow(long size, const std::string& dbPath, const std::string& workDir,
                               int reps, const std::string& platform);

}  // namespace nv::bench
