// The action worker of modes 1 to 11: it runs over a copy of the result list and applies
// the mode to every ticked record, one at a time in list order. A record whose action
// succeeds gets the done bit; a failed one keeps its tick. Lines and progress go to the
// progress sink (the dialog), every line also to the log.
//
// Before a file is touched the worker checks that its path still names the file the
// search found (device, inode, size, last-write and change time). For a mode that takes
// the file away from its place (everything but the copies), a ticked member of a
// duplicate or similar-image group is touched only while at least one unticked member of
// its group still exists unchanged: the user left that one as the copy to keep. A record
// failing either check gets a log line naming it and is left alone. The delete, trash and
// move modes then act through platform::actOnSameFile, which takes the file aside under a
// temporary name and checks it again, so a file moved onto the path after the check is
// never the one removed.
//
// The worker's own steps move the change time of every hard link of a file it removes,
// trashes, moves or takes aside: the change time such a step leaves is remembered by
// device and inode, and a later check of another name of that inode (a ticked one, or the
// kept copy of its group) accepts it as well as the recorded one. Nothing else about the
// file may differ, so the kept copy is still the content the search compared.
//
// With a journal set, each file that passed the checks gets its line of intent (synced to
// the disk) before ProcessFile touches it, and its outcome after, with where it went. A
// line that cannot be written stops the run before the file is touched: no file is
// acted on without its journal line.
//
// Threads: the owner (user-interface thread) sets the records, starts the worker and
// may call cancel() at any time; error() and the records' done bits are read only after
// wait(). The worker holds shared references, so the records outlive the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/QXFileInfo.h"
#include "core/QXProgressSink.h"
#include "platform/FileOps.h"
#include "tovy/TovMfcThread.h"

namespace quenrix {

class QXJournal;

// The unticked members of duplicate or similar-image groups, by group number.
using QXKeptMembers = std::map<int32_t, std::vector<const QXFileInfo*>>;

class QXDeleteThreadInterface : public tovy::TovMfcThread {
public:
    // The source name of the error lines "%s (%s,%d)".
    static constexpr const wchar_t* kLogSource = L"tool\\QXToolDeleteThread";

    // `sink` must outlive the worker's thread; `autoDel` (the unattended run) keeps the
    // per-file lines out of the dialog, they still go to the log.
    QXDeleteThreadInterface(QXProgressSink& sink, bool autoDel);
    ~QXDeleteThreadInterface() override;

    // The records of the run: a copy of the whole result list, in list order.
    // REQUIRES: the thread is not running.
    void setRecords(QXFileList records) { m_records = std::move(records); }
    const QXFileList& records() const { return m_records; }
    // The run's journal, owned by the caller; null: none is written (tests of the
    // steps alone). REQUIRES: the thread is not running.
    void setJournal(QXJournal* journal) { m_journal = journal; }

    // The user's cancel request; the worker stops after the record in progress.
    void cancel() { m_cancel.store(1); }
    bool cancelRequested() const { return m_cancel.load() != 0; }
    // Set when a step failed and an error line was logged.
    bool error() const { return m_error.load() != 0; }
    // The index of the record being processed.
    uint64_t currentIndex() const { return m_current.load(); }

protected:
    // The mode's action on one record; true on success. Called on the worker's thread
    // after the record passed the checks above.
    virtual bool ProcessFile(QXFileInfo& record) = 0;
    // Whether the mode takes the file away from its place (the group check applies).
    virtual bool removesFile() const { return true; }
    // The dialog's and the log's line for a record after ProcessFile: by default that it
    // was removed or could not be.
    virtual std::wstring resultLine(const QXFileInfo& record, bool ok) const;

    // Logs "%s (%s,%d)" with the message of `err` and raises the error flag.
    void errorLine(int err, int step);

    // Runs `act` on the record's file taken aside (platform::actOnSameFile), with the
    // identity the checks before ProcessFile found. A file found changed gets the log line
    // of a changed file; a file that could not be put back under its name is logged with
    // both names and raises the error flag. kFailed keeps the act's errno for the caller's
    // own error line.
    platform::ActResult actAside(const QXFileInfo& record, const platform::AsideAct& act);
    void raiseError() { m_error.store(1); }
    // Where ProcessFile put the file (the trash entry or the placed copy or move) and,
    // for the trash, the name of the entry's info file; for the journal.
    void notePlaced(std::string to, std::string trashInfo = std::string()) {
        m_placed = std::move(to);
        m_trashInfo = std::move(trashInfo);
    }

    // The identity the current record matched in the checks before ProcessFile.
    const platform::FileStat& identity() const { return m_identity; }
    // The first unticked member of the record's group that is still the file the search
    // saw (a member under a reference target first), with the identity it matched; null
    // when none is left.
    const QXFileInfo* unchangedKept(const QXFileInfo& record, platform::FileStat* identity) const;
    // The change time a step of the worker left on an inode it did not take away (a hard
    // link to a kept file moves it), for the later checks of that file.
    void noteOwnChange(const platform::FileStat& of, int64_t changeNs) {
        if (changeNs != 0) m_ownChanges[{of.dev, of.ino}] = changeNs;
    }

    uint32_t run() override;
    // Logs what ended run() early, raises the error flag and ends the progress.
    void runFailed(const char* what) noexcept override;

private:
    // The unticked members of every group, by group number, taken when the run starts.
    void collectKeptMembers();
    // The checks before a file is touched; false (with a log line) when it must be left
    // alone. On success the record's identity is kept for actAside.
    bool mayTouch(const QXFileInfo& record);
    // Whether the record's path still names the file the search recorded, allowing the
    // change time our own earlier step left on the same inode; *identity receives the
    // stat it matched.
    bool matchesRecord(const QXFileInfo& record, platform::FileStat* identity) const;
    // The first unticked member of the record's group, for the journal; empty when none.
    std::string keptPath(const QXFileInfo& record) const;

    QXProgressSink& m_sink;
    bool m_autoDel;
    std::atomic<int32_t> m_cancel{0};
    std::atomic<int32_t> m_error{0};
    QXFileList m_records;
    std::atomic<uint64_t> m_current{0};
    QXKeptMembers m_kept;
    // The change time our own last step left on an inode, by (device, inode).
    std::map<std::pair<uint64_t, uint64_t>, int64_t> m_ownChanges;
    // The identity the current record matched in mayTouch.
    platform::FileStat m_identity;
    QXJournal* m_journal = nullptr;
    std::string m_placed;
    std::string m_trashInfo;
};

// Whether a record belongs to a duplicate or similar-image group (its group number alone
// does not say: 0 is also the number of every record outside a group).
bool inActionGroup(const QXFileInfo& file);

// The unticked members of every duplicate or similar-image group of `files`, by group
// number: the copies the user left to keep, those under a reference target first, each
// part in list order.
QXKeptMembers untickedGroupMembers(const QXFileList& files);

}  // namespace quenrix
