// The benchmark of norvela-contacts sync with a CardDAV server: against a
// Radicale server of its own, the first sync of n contacts each way, a
// sync with nothing changed (its time and the requests it made) and one
// with 10 changes on each side, each against vdirsyncer syncing the same
// contacts between the same server and a vdir folder in the same run, with
// each side's peak memory.
#pragma once

#include "report.h"

#include <string>
#include <vector>

namespace nv::bench {

// Figures for n contacts: the first syncs per contact in ns, the others
// per run, memory in KiB, requests as counted by the server.
std::vector<Row> MeasureSync(long n, const std::string& cacheDir, const std::string& workDir);

// The most each figure may be against what it is held to; 0: no target.
double SyncRatioLimit(const Row& row);

}  // namespace nv::bench
