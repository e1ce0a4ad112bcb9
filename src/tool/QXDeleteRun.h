// 実行: the start of an action run as the main form does it on the user-interface
// thread. The question about groups ticked whole, the confirmation of the delete modes
// (naming the number and total size of the files), the destination of the copy and move
// modes, the worker made for the mode over a copy of the result list, the modal run, and
// afterwards the records whose action succeeded taken out of the result list and the
// all-files list (the input of 再検索) — or, after a copy, left in the list unticked. The form
// supplies the folder chooser, the progress dialog, the empty-folder flow and the list refresh
// through QXDeleteRunHost; questions go through QXPrompt. User-interface thread only.
//
// Before a mode that takes files away (removesFiles) runs, the duplicate and
// similar-image groups whose every member is ticked are counted: acting on them would
// leave no copy. If there are any the user is asked, default いいえ; いいえ (and an
// unattended run, which nobody can ask) leaves the files of those groups alone, still
// ticked, logs how many groups and the first path, and acts on the rest. The question
// and the confirmation's counts read the run's QXActionPlan.
//
// Every run that acts on files writes its journal (QXJournal); when the journal cannot be
// made the run stops before any file is touched, with an error box.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/QXFileInfo.h"
#include "core/QXTarget.h"
#include "tool/QXDeleteThreadInterface.h"

namespace quenrix {

class CQuenrixDoc;
class QXActionPlan;
class QXPrompt;
struct QXActionMode;
struct QXSearchState;

class QXDeleteRunHost {
public:
    virtual ~QXDeleteRunHost() = default;
    // The destination of modes 8 to 11 (native bytes); false when the user cancelled.
    virtual bool chooseDestination(std::string& folder) = 0;
    // Runs the progress dialog modally: it starts the worker, lets Cancel call
    // worker.cancel(), and returns after the worker thread has ended. False when the
    // worker could not be started.
    virtual bool runProgress(QXDeleteThreadInterface& worker, int32_t mode) = 0;
    // Mode 12, the empty-folder flow; true when it ran to its end.
    virtual bool runEmptyFolders() = 0;
    // The result list changed: show it again without scrolling, recount the ticks,
    // update the status line and the extension list.
    virtual void resultsChanged() = 0;
};

// Makes the worker of modes 1 to 11; null outside them or without memory. `destination`
// is for modes 8 to 11, `targets` for 10 and 11.
std::unique_ptr<QXDeleteThreadInterface> createDeleteThread(int32_t mode, QXProgressSink& sink,
                                                            bool autoDel,
                                                            const std::string& destination,
                                                            std::vector<QXTargetPtr> targets);

// The duplicate and similar-image groups (inActionGroup) whose members in `files` are
// all ticked, by group number, and the path of the first of their records in list order.
struct QXWholeGroups {
    std::set<int32_t> numbers;
    std::wstring firstPath;
};
QXWholeGroups findWholeTickedGroups(const QXFileList& files);
// The log line that says those groups are left alone.
void logWholeGroupsLeft(const QXWholeGroups& left);

class QXDeleteRun {
public:
    QXDeleteRun(CQuenrixDoc& doc, QXSearchState& state, QXDeleteRunHost& host, QXPrompt& prompt,
                QXProgressSink& sink)
        : m_doc(doc), m_state(state), m_host(host), m_prompt(prompt), m_sink(sink) {}

    // Runs the action `mode` (1 to 12) on the ticked records. True when an action ran
    // to its end, cancelled or not; false when it did not start (the question or the
    // folder chooser was declined, an unknown mode, no worker).
    bool RunDelete(int32_t mode);

    // Takes every record with the done bit out of `files`, the others keeping their
    // order. Returns how many went.
    static size_t removeDone(QXFileList& files);
    // After a copy the files are still where they were: every record with the done bit
    // stays, unticked, and loses the bit.
    static void keepDone(QXFileList& files);

private:
    // The whole-group question; takes the records of the groups left alone out of
    // `records` and returns those groups (none when the user chose to act on them).
    // The plan drops their steps too.
    QXWholeGroups leaveWholeGroups(QXActionPlan& plan, QXFileList& records, bool autoDel);
    // The confirmation of modes 1 to 7 over the plan's files; true on はい. The modes
    // whose files cannot come back say so.
    bool confirm(const QXActionMode& entry, const QXActionPlan& plan);

    CQuenrixDoc& m_doc;
    QXSearchState& m_state;
    QXDeleteRunHost& m_host;
    QXPrompt& m_prompt;
    QXProgressSink& m_sink;
};

}  // namespace quenrix
