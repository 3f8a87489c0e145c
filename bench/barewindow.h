// The floor of the window benchmark: a bare Qt window of six labelled line
// edits that reads the first contact with sqlite3 and shows it, and steps
// to the next contact with a keyset query. Run as an executable of its own
// (norvela-bench-bare), so that it loads only what such a window needs.
#pragma once

#include <string>

namespace nv::bench {

// Prints "start<TAB>ns" at the end of the first box's first paint of
// expected and, with nexts > 0, "next<TAB>ns" (the median step); returns
// the exit code.
int RunBareWindow(const std::string& dbPath, const std::string& expected, int nexts);

}  // namespace nv::bench
