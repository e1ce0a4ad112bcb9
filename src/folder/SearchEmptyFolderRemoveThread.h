// The empty-folder removal: sorts the job's found list by path in descending order
// without regard to case, so that every folder comes before the folders holding it, and
// removes each selected folder, storing its result and collecting lines for the user
// ("<folder>... Removed", "<folder>... Error (削除出来ませんでした)").
//
// A folder is removed only when it is still the folder the search examined (same device
// and inode, not a link, not a mount point, not protected) and holds nothing but regular
// files whose names still match the ignore-file list; those files are deleted first,
// then the folder. A target folder must hold nothing at all. Anything else keeps the
// folder and fails it: a folder inside (a subfolder the user left unticked, "ディレクトリ
// が残っています"), or any other entry, such as a file that arrived after the search
// ("ファイルが残っています"). With the job's toTrash the checked folder goes to the
// desktop's trash as a whole, its ignorable files inside it, and the lines say
// "Removed (ごみ箱)"; when the trash cannot take it, it stays. The removal refuses to
// start with an ignore-file pattern that matches ordinary files (checkIgnoreFiles).
//
// Every removal writes its journal (QXJournal) before anything goes: a run of its own
// (mode 12), or the run the job names (the unattended action's, so that one undo puts
// back the files and the folders they were in). A removed folder's intent line carries
// its identity; the ignorable files a plain delete takes have their own lines. When the
// journal cannot be written the removal stops there, before anything more is touched.
//
// After each entry the new lines go to the sink's appendLine, unless a stop was asked
// for; the lines not handed over then are read with takePendingLines() after wait().
// The owner starts the worker, may call stop() from its own thread, and reads the job
// and error() after wait().
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "folder/SearchEmptyFolderJob.h"
#include "folder/SearchEmptyFolderListing.h"
#include "tool/QXJournal.h"
#include "tovy/TovMfcThread.h"

namespace quenrix {
class QXProgressSink;
}

namespace Quenrix {

class SearchEmptyFolderRemoveThread : public tovy::TovMfcThread {
public:
    SearchEmptyFolderRemoveThread(SearchEmptyFolderJob& job, quenrix::QXProgressSink& sink);

    // Asks the removal to end after the folder in progress; any thread.
    void stop() { m_stop.store(1, std::memory_order_relaxed); }
    bool stopRequested() const { return m_stop.load(std::memory_order_relaxed) != 0; }
    // Set when any selected folder or file could not be removed; valid after wait().
    bool error() const { return m_error.load(std::memory_order_relaxed) != 0; }
    // The lines not yet handed to the sink, taken; after wait().
    std::vector<std::wstring> takePendingLines();

protected:
    uint32_t run() override;
    // Logs what ended run() early, marks the run failed and ends the progress.
    void runFailed(const char* what) noexcept override;

private:
    // Whether the open folder is a reference folder or lies below one (or the way up
    // could not be followed).
    bool underReference(int folderFd) const;
    bool removeFolder(const SearchEmptyFolderEntry& entry);
    // Opens the run's journal; false (logged) when it cannot be written.
    bool openJournal();
    // The journal's intent line for the entry `name` of the folder `dirFd` (its path
    // `path`); 0 (logged, the run failed) when it could not be written.
    uint64_t journalIntent(int dirFd, const std::string& name, const std::string& path,
                           bool folder);
    // Its outcome; false (logged) when the line could not be written.
    bool journalOutcome(uint64_t seq, bool done, const std::string& to = std::string());
    // The ending of a line for a folder or file that went: "... Removed", or with
    // "(ごみ箱)" when it went to the trash.
    std::wstring removedEnding() const;
    void addLine(std::wstring line) { m_pending.push_back(std::move(line)); }
    void fail() { m_error.store(1, std::memory_order_relaxed); }

    SearchEmptyFolderJob& m_job;
    quenrix::QXProgressSink& m_sink;
    std::atomic<int32_t> m_stop{0};
    std::atomic<int32_t> m_error{0};
    SearchEmptyFolderPatterns m_ignoreFiles;
    platform::ProtectedFolders m_protected;
    FolderIds m_targets;
    FolderIds m_references;  // the reference targets' folders
    std::vector<std::wstring> m_pending;
    quenrix::QXJournal m_journal;
    bool m_journalLost = false;  // a line could not be written: nothing more is touched
};

}  // namespace Quenrix
