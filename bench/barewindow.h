// The floor of the window benchmark: a bare Qt window at the contact
// window's exact geometry (six labelled 137-pixel line edits in the same
// places, a bar of ten 20 x 33 buttons beneath) that reads the first
// contact with sqlite3 and shows it, and whose Next button steps to the
// next contact with a kept keyset query; its buttons paint a click once, as
// the program's navigator does. Run as an executable of its own
// (norvela-bench-bare), so that it loads only what such a window needs.
#pragma once

#include "paintwatcher.h"

namespace nv::bench {

// Prints "start<TAB>ns" at the end of the first box's first paint of the
// expected text, then the figures of the operations asked for (only "next"
// is known here); returns the exit code.
int RunBareWindow(const WindowChildArgs& args);

}  // namespace nv::bench
