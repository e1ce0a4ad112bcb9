// The journal's commands of the command line: --undo[=RUN] puts back what a run did,
// --list-runs lists the runs. Run at start-up before any window or display is made.
// User-interface thread (the only thread then).
#pragma once

#include "app/QuenrixCommandLineInfo.h"

namespace quenrix {

// Runs the journal command info asks for (info.undo or info.listRuns); the exit status.
int runJournalCommand(const QuenrixCommandLineInfo& info);

}  // namespace quenrix
