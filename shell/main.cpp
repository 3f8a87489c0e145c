// The process entry: runs NorvelaPro in the application's run frame and
// returns its exit code (0 after a normal end, 1 after the fatal error box).
#include "framework/runapplication.h"
#include "shell/norvelapro.h"

int main(int argc, char** argv) { return nv::RunApplication(argc, argv, NorvelaPro); }
