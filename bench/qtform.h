// The window benchmark's peer: the usual Qt form on the same SQLite file, a
// QSqlTableModel on TBLNORVELA with a QDataWidgetMapper onto six labelled
// line edits at the contact window's geometry, and a bar of ten buttons
// that move, insert, delete (after a confirmation), post, cancel and
// refresh through the model. Run as an executable of its own
// (norvela-bench-qtform).
#pragma once

#include "paintwatcher.h"

namespace nv::bench {

// Prints "start<TAB>ns" at the end of the first box's first paint of the
// expected text, then the figures of the operations asked for; returns the
// exit code.
int RunQtForm(const WindowChildArgs& args);

}  // namespace nv::bench
