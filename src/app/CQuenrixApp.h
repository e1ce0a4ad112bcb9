// The application object of a run with a window (or on a platform that shows nothing):
// makes the QApplication, sets the process locale, opens the main frame and runs the event
// loop. It lives in the window module, whose entry point calls it once startQuenrix has
// read the command line (app/QXStartup.h). Lives on the user-interface thread.
#pragma once

namespace quenrix {

// Runs the program; returns the process exit status.
int runQuenrix(int argc, char** argv);

}  // namespace quenrix
