// The process entry: runs NorvelaPro in the application's run frame and
// returns its exit code (0 after a normal end, 1 after the fatal error box).
// The program reads no command line: the application object gets a fixed
// argument list of its own, so that no toolkit option on the command line
// (a caption, a place, a style, another display) can change anything.
#include "framework/runapplication.h"
#include "shell/norvelapro.h"

int main() {
    static char name[] = "norvela";
    static char* arguments[] = {name, nullptr};
    return nv::RunApplication(1, arguments, NorvelaPro);
}
