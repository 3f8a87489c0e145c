// ReportFailure: how a data-aware control hands on a failure of the table
// operation it started (a keystroke's edit, a navigator button's move).
#pragma once

namespace nv {

class TComponent;

// Call inside a catch block: the exception being handled goes to the
// application's error report (the error box); without an application
// object it goes on to the caller.
void ReportFailure(TComponent* sender);

}  // namespace nv
