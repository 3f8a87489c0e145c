// The data-layer benchmark of one size: every operation measured through
// the data layer and on the floor, turn about, in this process.
#pragma once

#include "report.h"

#include <string>
#include <vector>

namespace nv::bench {

// Figures for the table at dbPath (a copy the run may change); workDir
// holds the run's alias file. Peak memory is this process's.
std::vector<Row> MeasureDataLayer(long size, const std::string& dbPath, const std::string& workDir,
                                  int reps);

// Runs one operation on one side ("ours" or "floor") over and over for
// about seconds, for a profiler; false for an unknown name.
bool ProfileOperation(const std::string& op, const std::string& side, const std::string& dbPath,
                      const std::string& workDir, double seconds);

}  // namespace nv::bench
