// The benchmark of norvela-contacts: import of n contacts from CSV and from
// vCard, export of n to both, and list TERM over n, each run of the real
// program as a process against the sqlite3 shell doing the nearest thing
// on the same file (.import, -csv output), with each side's peak memory.
#pragma once

#include "report.h"

#include <string>
#include <vector>

namespace nv::bench {

// Figures for n contacts: per contact in ns, memory in KiB. cacheDir keeps
// the input files between runs; workDir is the run's own.
std::vector<Row> MeasureContacts(long n, const std::string& cacheDir, const std::string& workDir,
                                 int reps);

// The most each of these figures may be against the sqlite3 shell; 0: no
// target.
double ContactsRatioLimit(const std::string& op);

}  // namespace nv::bench
