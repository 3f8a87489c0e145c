// The window benchmark's peers: the usual Qt form on the same SQLite file, a
// QSqlTableModel on TBLNORVELA with a QDataWidgetMapper onto six labelled
// line edits at the contact window's geometry, and a bar of ten buttons
// that move, insert, delete (after a confirmation), post, cancel and
// refresh through the model. Two forms of it: the model holding changes
// until submitAll() (which selects the table again after every post), and
// the model writing a row when it is submitted, as one picks for editing
// one record at a time. Run as an executable of its own
// (norvela-bench-qtform).
#pragma once

#include "paintwatcher.h"

namespace nv::bench {

// How the peer's model writes a posted record.
enum class QtFormSubmit {
    manualSubmit,  // QSqlTableModel::OnManualSubmit, posted with submitAll()
    rowChange,     // QSqlTableModel::OnRowChange, posted with the mapper's submit()
};

// Prints "start<TAB>ns" at the end of the first box's first paint of the
// expected text, then the figures of the operations asked for; returns the
// exit code.
int RunQtForm(const WindowChildArgs& args, QtFormSubmit submit);

}  // namespace nv::bench
