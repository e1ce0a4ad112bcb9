/*
 * Runs the journal commands of the command line. runJournalCommand picks one command, and undo()
 * turns the result of undoRun into text and an exit status: a run that is not found gives
 * kRefused, any file in the way or failed gives kFailed, and kDone otherwise.
 */
#include "app/QXJournalCommand.h"

#include <cstdio>

#include "tool/QXJournal.h"
#include "tool/QXUndo.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kRefused = 2;

// --list-runs: one line a run, oldest first; nothing (and status 0) for an empty journal.
int listRuns() {
    for (const QXJournalRun& run : listJournalRuns()) {
        std::printf("%s\n", tovy::toUtf8(describeRun(run)).c_str());
    }
    return kDone;
}

int undo(const std::string& runId) {
    const QXUndoResult result = undoRun(runId);
    // A run that is not found prints the requested id, or a fixed label when no id was given,
    // together with the journal folder, so the user can see where the search looked.
    if (!result.found) {
        const std::string shown =
            runId.empty() ? std::string("（最後の処理）") : tovy::toUtf8(tovy::fromUtf8(runId));
        std::fprintf(stderr,
                     "quenrix: 元に戻す処理の記録が見つかりません: %s\n（記録の場所: %s）\n",
                     shown.c_str(), QXJournal::folder().c_str());
        return kRefused;
    }
    std::printf("処理 %s を元に戻します。\n", result.runId.c_str());
    std::fputs(tovy::toUtf8(describeUndo(result)).c_str(), stdout);
    // Finding the run is not enough: one file left in inTheWay or failed makes the status 1.
    return result.inTheWay.empty() && result.failed.empty() ? kDone : kFailed;
}

}  // namespace

int runJournalCommand(const QuenrixCommandLineInfo& info) {
    // Undo is checked first, so a command line with both switches only undoes. One with neither
    // gives kRefused.
    if (info.undo) return undo(info.undoRun);
    if (info.listRuns) return listRuns();
    return kRefused;
}

}  // namespace quenrix
