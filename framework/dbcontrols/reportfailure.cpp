// ReportFailure: the error report of the data-aware controls.
#include "reportfailure.h"

#include "framework/app/application.h"

namespace nv {

void ReportFailure(TComponent* sender) {
    if (!Application) throw;
    Application->HandleException(sender);
}

}  // namespace nv
