// Undo of an action run, read from its journal (QXJournal): every file the run trashed or
// moved is put back under its original path. Nothing that is there now is ever replaced
// (such a file is reported and left where the run put it), the folders of the original
// path are made again where a later step removed them, and a trashed file's info file is
// removed once the file is back. A file the run deleted, overwrote or only copied has
// nothing to come back from and is counted apart, and so is a file replaced by a link
// (its path reads the kept file's bytes; the replaced inode is gone). Each file put back
// gets its "restored" line in the journal, so a second undo of the same run does not touch
// it again. The files go back in the reverse order of the run, so a folder the empty-folder
// removal trashed comes back before the files the action took out of it.
//
// Used on one thread at a time; the window runs it on the user-interface thread (the
// files only change names, or are copied back across file systems).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/QXJournal.h"

namespace quenrix {

struct QXUndoResult {
    bool found = false;  // the run exists in the journal
    std::string runId;
    std::vector<std::string> restored;  // original paths, put back
    std::vector<std::string> inTheWay;  // original paths taken by another file now: left
    // Original paths that could not be put back (the trashed or moved file is gone or
    // changed since the run, or the step failed), with the errno.
    std::vector<std::pair<std::string, int>> failed;
    size_t notUndoable = 0;      // deleted, overwritten or copied files
    size_t links = 0;            // replaced by links: their own bytes are gone for good
    size_t alreadyRestored = 0;  // put back by an earlier undo
    size_t unknown = 0;          // an intent without an outcome (the run was cut short)
};

// The run `runId`, or the last run of the journal when it is empty. false when there is
// no such run.
bool findJournalRun(const std::string& runId, QXJournalRun* run);

// Puts back what the run `runId` (empty: the last run) trashed or moved.
QXUndoResult undoRun(const std::string& runId);

// What happened, for the terminal and the result message: Japanese lines, each ending
// with a line break, paths as the log writes them.
std::wstring describeUndo(const QXUndoResult& result);

// One line on a run for a list (time, mode, counts), without a line break.
std::wstring describeRun(const QXJournalRun& run);

}  // namespace quenrix
