// RunApplication: the program entry's frame. It creates the QApplication,
// registers the standard classes, sets up the session "Default" with the
// real login prompt and password dialog, and creates the application
// object, then runs body (which creates the modules and
// runs the main loop). An exception escaping body gets the fatal error box
// and exit code 1, unless the program was being ended from outside (a
// signal, the session's end) when it arose; otherwise the shutdown sequence
// runs and the code is 0.
// Either way the modules go last created first, then the session (which
// stops the database engine).
#pragma once

#include <functional>

namespace nv {

int RunApplication(int argc, char** argv, std::function<void()> body);

}  // namespace nv
