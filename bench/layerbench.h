// The data-layer benchmark of one size: every operation measured through
// the data layer and on a floor, turn about, in this process; the writes
// again on a copy in memory (no flush), and the writes' instruction counts
// under callgrind.
#pragma once

#include "report.h"
#include "side.h"

#include <string>
#include <vector>

namespace nv::bench {

// Every operation on the two sides (both open). opPrefix goes before each
// name ("PG " for PostgreSQL); against names the floor.
std::vector<Row> MeasureOperations(Side& ours, Side& floor, long size, int reps,
                                   const std::string& opPrefix, const std::string& against,
                                   bool writesOnly = false, const std::string& opSuffix = {});

// The SQLite figures for the table at dbPath (a copy the run may change)
// and for memCopy, the same table in memory (tmpfs, where a flush costs
// nothing); workDir holds the run's alias file. Peak memory is this
// process's.
std::vector<Row> MeasureDataLayer(long size, const std::string& dbPath, const std::string& memCopy,
                                  const std::string& workDir, int reps);

// Runs one write ("Edit+Post", "Insert+Post", "Delete") on one side ("ours"
// or "floor") runs times, each run inside MeasuredRun, for callgrind to
// count; false for an unknown name.
bool RunForInstructionCount(const std::string& op, const std::string& side,
                            const std::string& dbPath, const std::string& workDir, int runs);
// The instruction counts of the writes at one size, ours against the
// floor, measured by running this executable under callgrind; empty when
// valgrind is not installed.
std::vector<Row> CountWriteInstructions(long size, const std::string& self,
                                        const std::string& dbPath, const std::string& workDir);

// Runs one operation on one side over and over for about seconds, for a
// profiler; false for an unknown name.
bool ProfileOperation(const std::string& op, const std::string& side, const std::string& dbPath,
                      const std::string& workDir, double seconds);

}  // namespace nv::bench
