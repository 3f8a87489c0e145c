// The process entry: makes the component classes known by name, runs
// NorvelaPro in the application's run frame and returns its exit code (0
// after a normal end, 1 after the fatal error box).
#include "framework/runapplication.h"
#include "framework/standardclasses.h"
#include "shell/norvelapro.h"

int main(int argc, char** argv) {
    nv::RegisterStandardClasses();
    return nv::RunApplication(argc, argv, NorvelaPro);
}
