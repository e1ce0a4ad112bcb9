/*
 * Removes the folders the search found, on a worker thread, checking each one again first. It must
 * still be the same folder by device and inode, not protected, not a mount point and not below a
 * reference folder. It may hold only regular files that match the ignore-file list, and none at
 * all if it is a target. Every file and folder removal is journaled with an intent before it and
 * an outcome after it. Once a journal write fails, no further folder is tried. Lines collect in
 * m_pending through addLine and go to the sink after each entry.
 */
#include "folder/SearchEmptyFolderRemoveThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/QXLog.h"
#include "core/QXProgressSink.h"
#include "folder/SearchEmptyFolderListing.h"
#include "platform/ErrorText.h"
#include "platform/Path.h"
#include "platform/Trash.h"
#include "platform/UniqueFd.h"
#include "tool/QXActionModes.h"
#include "tovy/TovUtf8.h"

namespace Quenrix {

using quenrix::QXLog;

namespace {

const wchar_t kSourceName[] = L"folder\\SearchEmptyFolderRemoveDlg";
// These step numbers follow kSourceName on system-error log lines, so each line names where the
// error arose.
constexpr int kStepDeleteFile = 201;
constexpr int kStepRemoveFolder = 202;
constexpr int kStepTrashFolder = 203;
constexpr int kStepJournal = 204;

using Fd = platform::UniqueFd;

void logSystemError(int err, int step) {
    const std::wstring text = platform::errorText(err);
    QXLog::Write(L"%s (%s,%d)", text.c_str(), kSourceName, step);
}

bool sameEntry(int dirFd, const std::string& name, uint64_t dev, uint64_t ino) {
    platform::FileStat now;
    // True only when the name still stats to the device and inode the search recorded; a failed
    // stat counts as a different entry.
    return platform::statAt(dirFd, name.c_str(), now) && now.dev == dev && now.ino == ino;
}

}  // namespace

SearchEmptyFolderRemoveThread::SearchEmptyFolderRemoveThread(SearchEmptyFolderJob& job,
                                                             quenrix::QXProgressSink& sink)
    : m_job(job), m_sink(sink) {}

std::vector<std::wstring> SearchEmptyFolderRemoveThread::takePendingLines() {
    std::vector<std::wstring> lines;
    // Swapping leaves m_pending empty, so each line is handed over exactly once.
    lines.swap(m_pending);
    return lines;
}

uint32_t SearchEmptyFolderRemoveThread::run() {
    // The protected set is copied, so adding the reference folders leaves the job's own set
    // unchanged.
    m_protected =
        m_job.protectedFolders ? *m_job.protectedFolders : platform::ProtectedFolders::system();
    m_protected.add(m_job.referenceFolders);
    std::wstring bad;
    std::wstring why;
    if (!m_ignoreFiles.compile(m_job.ignoreFiles, &bad, &why)) {
        QXLog::Write(L"SearchEmptyFolderRemoveThread : Invalid pattern. [%s] (%s)", bad.c_str(),
                     why.c_str());
        fail();
        m_sink.finished();
        return 1;
    }
    // Even when every pattern compiles, a list that matches ordinary file names stops the whole
    // removal before anything is journaled or deleted.
    const IgnoreFilesCheck ignore = checkIgnoreFiles(m_job.ignoreFiles);
    if (!ignore.ok()) {
        QXLog::Write(
            L"SearchEmptyFolderRemoveThread : Ignore-file pattern matches ordinary files. [%s]",
            ignore.pattern.c_str());
        fail();
        m_sink.finished();
        return 1;
    }
    m_targets = folderIdsOf(m_job.targets);
    m_references = folderIdsOf(m_job.referenceFolders);
    // In descending order a child comes before its parent, because a parent path is a prefix of
    // the child's: "/t/a/b" sorts before "/t/a". A parent that only held empty folders is
    // therefore reached after they are gone and passes the subfolder check.
    m_job.sortFound(/*ascending=*/false);
    const bool any =
        std::any_of(m_job.found.begin(), m_job.found.end(),
                    [](const SearchEmptyFolderEntry& entry) { return entry.selected; });
    // The journal is opened only when something is selected; a run with nothing selected writes no
    // journal.
    if (any && !openJournal()) {
        fail();
        m_sink.finished();
        return 1;
    }
    for (SearchEmptyFolderEntry& entry : m_job.found) {
        // After the journal is lost, the remaining selected entries keep their result and get no
        // line.
        if (entry.selected && !m_journalLost) {
            const bool removed = removeFolder(entry);
            entry.result =
                removed ? SearchEmptyFolderEntry::kRemoved : SearchEmptyFolderEntry::kFailed;
            const std::wstring path = tovy::fromUtf8(entry.path);
            if (removed) {
                addLine(path + removedEnding());
            } else {
                addLine(path + L"... Error (削除出来ませんでした)");
                fail();
            }
        }
        // On a stop, the current entry's lines stay in m_pending for takePendingLines().
        if (stopRequested()) break;
        for (std::wstring& line : takePendingLines()) m_sink.appendLine(line);
    }
    m_journal.close();
    m_sink.finished();
    return 0;
}

bool SearchEmptyFolderRemoveThread::openJournal() {
    // An empty journalRun starts a new run; otherwise the removal continues the given run.
    const bool opened = m_job.journalRun.empty() ? m_journal.open(quenrix::kModeEmptyFolders)
                                                 : m_journal.resume(m_job.journalRun);
    if (opened) {
        QXLog::Write(L"処理の記録: %s", tovy::fromUtf8(m_journal.path()).c_str());
        return true;
    }
    // errno is saved right after the failed open, before the log calls can change it.
    const int err = errno;
    QXLog::Write(L"処理の記録ファイルを作成できません: %s (%s)",
                 tovy::fromUtf8(quenrix::QXJournal::folder()).c_str(),
                 platform::errorText(err).c_str());
    logSystemError(err, kStepJournal);
    return false;
}

uint64_t SearchEmptyFolderRemoveThread::journalIntent(int dirFd, const std::string& name,
                                                      const std::string& path, bool folder) {
    platform::FileStat identity;
    // An entry that cannot be stat'ed returns 0 without marking the journal lost; callers treat 0
    // as failure either way.
    if (!platform::statAt(dirFd, name.c_str(), identity)) return 0;
    const uint64_t seq = m_journal.removalIntent(path, identity, m_job.toTrash, folder);
    if (seq == 0) {
        // 0 from removalIntent means the journal could not be written; the flag stops every later
        // folder in run().
        m_journalLost = true;
        logSystemError(errno, kStepJournal);
        fail();
    }
    return seq;
}

bool SearchEmptyFolderRemoveThread::journalOutcome(uint64_t seq, bool done, const std::string& to) {
    // A trash destination is recorded together with its trash-info name; a plain delete records
    // neither.
    const std::string info = to.empty() ? std::string() : platform::trashInfoNameOf(to);
    if (m_journal.outcome(seq, done, to, info)) return true;
    m_journalLost = true;
    logSystemError(errno, kStepJournal);
    fail();
    return false;
}

std::wstring SearchEmptyFolderRemoveThread::removedEnding() const {
    return m_job.toTrash ? L"... Removed (ごみ箱)" : L"... Removed";
}

// Logs the text, marks the run failed and still reports finished to the sink, as the early returns
// in run() do.
void SearchEmptyFolderRemoveThread::runFailed(const char* what) noexcept {
    QXLog::Write(L"SearchEmptyFolderRemoveThread : %s", tovy::fromUtf8(what).c_str());
    fail();
    m_sink.finished();
}

bool SearchEmptyFolderRemoveThread::underReference(int folderFd) const {
    // With no reference folders there is nothing to look for, so no walk up is needed.
    if (m_references.empty()) return false;
    // Up through "..", by device and inode, so a renamed or linked path cannot hide it.
    int current = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    // The walk is capped at 4096 levels; stopping there falls through to the "below one" answer.
    for (int depth = 0; current >= 0 && depth < 4096; ++depth) {
        struct stat here, up;
        if (::fstat(current, &here) != 0) break;
        if (m_references.count({uint64_t(here.st_dev), uint64_t(here.st_ino)}) != 0) {
            ::close(current);
            return true;
        }
        const int parent = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(current);
        current = -1;
        if (parent < 0) break;
        // The ".." of the root is the root itself, with the same device and inode, which ends the
        // walk with false.
        if (::fstat(parent, &up) != 0 || (up.st_dev == here.st_dev && up.st_ino == here.st_ino)) {
            ::close(parent);
            return false;  // the root
        }
        current = parent;
    }
    if (current >= 0) ::close(current);
    // Where the way up could not be followed, the folder counts as below one.
    return true;
}

bool SearchEmptyFolderRemoveThread::removeFolder(const SearchEmptyFolderEntry& entry) {
    // For example, "/home/u/a/" gives path "/home/u/a", the last slash at index 7, parent
    // "/home/u" and name "a"; "/a" gives the parent "/".
    const std::string path = platform::stripTrailingSlashes(entry.path);
    const size_t slash = path.rfind('/');
    // Only a folder below some other folder is ever removed ("/" never is).
    if (slash == std::string::npos || slash + 1 >= path.size()) return false;
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);

    // A folder that has vanished fails without a line of its own.
    Fd parentFd(openFolderAt(AT_FDCWD, parent, /*followLink=*/true));
    if (!parentFd.ok()) return false;
    Fd fd(openFolderAt(parentFd.get(), name));
    if (!fd.ok()) return false;
    struct stat self;
    struct stat up;
    if (::fstat(fd.get(), &self) != 0 || ::fstat(parentFd.get(), &up) != 0) return false;
    const std::wstring widePath = tovy::fromUtf8(path);
    // A folder replaced since the search has another inode and is left alone, even at the same
    // path.
    if (uint64_t(self.st_dev) != entry.dev || uint64_t(self.st_ino) != entry.ino) {
        QXLog::Write(L"SearchEmptyFolderRemoveThread : Not the folder the search found. (%s)",
                     widePath.c_str());
        return false;
    }
    if (m_protected.contains(self.st_dev, self.st_ino) ||
        isMountPoint(parentFd.get(), name, up.st_dev, self.st_dev)) {
        QXLog::Write(L"SearchEmptyFolderRemoveThread : Protected folder or mount point. (%s)",
                     widePath.c_str());
        return false;
    }

    if (underReference(fd.get())) {
        QXLog::Write(L"SearchEmptyFolderRemoveThread : 参照フォルダの中のため削除しません (%s)",
                     widePath.c_str());
        return false;
    }

    std::vector<SearchEmptyFolderItem> items;
    int err = 0;
    if (!readFolder(fd.get(), items, &err)) return false;

    for (const SearchEmptyFolderItem& item : items) {
        // Any subfolder left, for example one whose removal failed earlier in this run, keeps the
        // folder. Entries that could not be stat'ed are judged in the next loop.
        if (item.statError == 0 && item.st.isDirectory()) {
            addLine(tovy::fromUtf8(platform::joinPath(path, item.name)) +
                    L"... Error (ディレクトリが残っています)");
            return false;
        }
    }
    // The search ran a while ago: only what still matches the ignore-file list may go,
    // and nothing of a target.
    const bool target = m_targets.count({uint64_t(self.st_dev), uint64_t(self.st_ino)}) != 0;
    for (const SearchEmptyFolderItem& item : items) {
        // ENOENT means the entry vanished between readdir and stat. Any other stat error, any
        // non-regular entry, any file in a target, or any name outside the ignore list keeps the
        // folder.
        if (item.statError == ENOENT) continue;
        const std::wstring name = tovy::fromUtf8(item.name);
        if (item.statError != 0 || !item.st.isRegular() || target ||
            !m_ignoreFiles.matchesAny(name)) {
            addLine(tovy::fromUtf8(platform::joinPath(path, item.name)) +
                    L"... Error (ファイルが残っています)");
            return false;
        }
    }
    // With the trash, files move together with their folder, so their lines are held back until
    // the folder's move succeeds.
    std::vector<std::wstring> fileLines;
    for (const SearchEmptyFolderItem& item : items) {
        if (item.statError != 0) continue;
        const std::wstring filePath = tovy::fromUtf8(platform::joinPath(path, item.name));
        platform::FileStat now;
        int statErr = 0;
        if (!platform::statAt(fd.get(), item.name.c_str(), now, &statErr)) {
            if (statErr == ENOENT) continue;  // already gone
            now = platform::FileStat{};
        }
        // Replaced since the listing: whatever is there now was not checked.
        if (!now.isRegular() || now.dev != item.st.dev || now.ino != item.st.ino) {
            addLine(filePath + L"... Error (ファイルが残っています)");
            return false;
        }
        if (m_job.toTrash) {
            // Goes to the trash inside its folder, below.
            fileLines.push_back(filePath + removedEnding());
            continue;
        }
        int removeErr = 0;
        // A read-only file is refused before its intent is journaled, so no journal entry is
        // written for it.
        if (now.attributes & platform::FILE_ATTRIBUTE_READONLY) {
            removeErr = EACCES;  // refused as the delete action refuses it
        } else {
            // Intent before unlink, outcome after it. A failed journal write returns before any
            // further file is touched.
            const uint64_t seq =
                journalIntent(fd.get(), item.name, platform::joinPath(path, item.name),
                              /*folder=*/false);
            if (seq == 0) return false;
            if (::unlinkat(fd.get(), item.name.c_str(), 0) != 0) removeErr = errno;
            if (!journalOutcome(seq, removeErr == 0)) return false;
        }
        if (removeErr != 0) {
            logSystemError(removeErr, kStepDeleteFile);
            addLine(filePath + L"... Error (削除できませんでした)");
            fail();
            return false;
        }
        addLine(filePath + removedEnding());
    }
    // Checked again just before the folder goes: a folder renamed or replaced since it was opened
    // is left.
    if (!sameEntry(parentFd.get(), name, entry.dev, entry.ino)) return false;
    const uint64_t seq = journalIntent(parentFd.get(), name, path, /*folder=*/true);
    if (seq == 0) return false;
    if (m_job.toTrash) {
        std::string why;
        std::string trashedAs;
        if (!platform::moveToTrash(path, &why, &trashedAs)) {
            const int err = errno;
            QXLog::Write(L"SearchEmptyFolderRemoveThread : %s", tovy::fromUtf8(why).c_str());
            logSystemError(err, kStepTrashFolder);
            // The outcome is recorded as not done; false is returned whether or not that record is
            // written.
            journalOutcome(seq, false);
            return false;
        }
        if (!journalOutcome(seq, true, trashedAs)) return false;
        for (std::wstring& line : fileLines) addLine(std::move(line));
        return true;
    }
    // AT_REMOVEDIR fails when the folder is not empty, for example because a file appeared after
    // the listing, so nothing unchecked goes with it.
    if (::unlinkat(parentFd.get(), name.c_str(), AT_REMOVEDIR) != 0) {
        logSystemError(errno, kStepRemoveFolder);
        journalOutcome(seq, false);
        return false;
    }
    // The folder counts as removed only when its outcome also reached the journal.
    return journalOutcome(seq, true);
}

}  // namespace Quenrix
