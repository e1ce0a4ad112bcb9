// The unattended run without a display, done without any Qt: the same start-up, document,
// search, ticks, action, empty-folder removal, summary, exit status and shutdown as the
// window's unattended run (QXAutoRun over the main frame), with the document, the search
// and the action driven directly instead of through the main form, every box going to
// the log (QXLogPrompt) and the workers waited for on this thread.
//
// What differs from a run with a window: nothing is laid out, so the result list's
// column widths and the window's placement in the settings stay as they were.
// User-interface (main) thread only.
#pragma once

namespace quenrix {

class QuenrixCommandLineInfo;

// Runs the unattended run of the command line (its long options already read into
// cmdInfo); the exit status (QXAutoRun's, or kDocumentRefused).
int runUnattended(QuenrixCommandLineInfo& cmdInfo, int argc, char** argv);

}  // namespace quenrix
