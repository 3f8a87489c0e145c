// RegisterStandardClasses: enters the component classes that descriptions
// may name into the class registry — the data-access components, the field
// classes and the controls. The program entry calls it once before creating
// any module.
#pragma once

namespace nv {

void RegisterStandardClasses();

}  // namespace nv
