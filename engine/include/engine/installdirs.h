// Where a Norvela program finds its loadable modules (the engine's drivers,
// the contacts command's CardDAV client) and the shared data (the SQL
// scripts of the contact table, the demo database): in
// folders at fixed places relative to the program's own file. The build
// folder mirrors the installed layout, so a program finds them alike in the
// build folder, in an installed tree and in an unpacked package, and never
// by a path of the build.
#pragma once

#include <string>

namespace nv::engine {

// The folder of the running program's file, with links resolved; empty
// when the system cannot tell it.
std::string ProgramFolder();
// The loadable modules; empty when ProgramFolder() is.
std::string DriverFolder();
// The shared data; empty when ProgramFolder() is.
std::string SharedDataFolder();

}  // namespace nv::engine
