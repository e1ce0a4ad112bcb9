/*
 * Runs the empty-folder search on the worker thread. run() compiles the pattern and ignore-file
 * lists, refuses an ignore list that matches ordinary files, and then passes each target to
 * searchTarget(). searchTarget() opens the target and hands it to examine(), which calls itself
 * for every subfolder it may enter. Emptiness is decided bottom-up, so a folder is appended to the
 * job's found list only after its empty subfolders. A stop request or an error, both read through
 * halted(), ends the walk after the entry in progress. finished() is called on the sink on each
 * way out of run() and in runFailed().
 */
#include "folder/SearchEmptyFolderThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "core/QXLog.h"
#include "core/QXProgressSink.h"
#include "folder/SearchEmptyFolderListing.h"
#include "platform/ErrorText.h"
#include "platform/Path.h"
#include "tovy/TovUtf8.h"

namespace Quenrix {

using quenrix::QXLog;

namespace {

// The source name that each failure log line carries beside its step number.
const wchar_t kSourceName[] = L"folder\\SearchEmptyFolderProgressDlg";
// The numbers that tell the failing step apart in the log lines.
constexpr int kStepOpenTarget = 101;
constexpr int kStepOpenFolder = 102;
constexpr int kStepList = 103;
constexpr int kStepStat = 104;
// The folder line is a view for the user; faster updates only cost time.
constexpr int64_t kShowIntervalMs = 30;

// A target named by the user may be a mount's root (a USB stick): it is searched, but
// never removed.
bool targetIsMountPoint(int fd, const std::string& path) {
    // With AT_EMPTY_PATH, statx describes the open folder itself; its mount-root bit is used only
    // when the kernel reports that attribute in the mask.
    struct statx stx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, 0, &stx) == 0 &&
        (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        return (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    // Otherwise the folder counts as a mount's root when its parent lies on another device or it
    // is its own parent, as "/" is; a failing stat also counts as one, so the target is not found.
    struct stat self;
    struct stat parent;
    if (::fstat(fd, &self) != 0) return true;
    const std::string up = platform::joinPath(path, std::string(".."));
    if (::stat(up.c_str(), &parent) != 0) return true;
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

// Logs the step number with errno turned into an HRESULT value.
void logListFailure(int step, int err) {
    QXLog::Write(L"file[%s] line[%d] HRESULT[%08X]", kSourceName, step,
                 platform::hresultFromErrno(err));
}

}  // namespace

SearchEmptyFolderThread::SearchEmptyFolderThread(SearchEmptyFolderJob& job,
                                                 quenrix::QXProgressSink& sink)
    : m_job(job), m_sink(sink) {}

uint32_t SearchEmptyFolderThread::run() {
    // The job's protected set, or the system's when the job names none; the reference folders are
    // added to it so they are never entered.
    m_protected =
        m_job.protectedFolders ? *m_job.protectedFolders : platform::ProtectedFolders::system();
    m_protected.add(m_job.referenceFolders);
    std::wstring bad;
    std::wstring why;
    // The failing entry and its reason come back through `bad` and `why` for the log line.
    if (!m_patterns.compile(m_job.patterns, &bad, &why) ||
        !m_ignoreFiles.compile(m_job.ignoreFiles, &bad, &why)) {
        QXLog::Write(L"SearchEmptyFolderThread : Invalid pattern. [%s] (%s)", bad.c_str(),
                     why.c_str());
        m_error.store(1, std::memory_order_relaxed);
        m_sink.finished();
        return 1;
    }
    const IgnoreFilesCheck ignore = checkIgnoreFiles(m_job.ignoreFiles);
    if (!ignore.ok()) {
        QXLog::Write(L"SearchEmptyFolderThread : Ignore-file pattern matches ordinary files. [%s]",
                     ignore.pattern.c_str());
        m_error.store(1, std::memory_order_relaxed);
        m_sink.finished();
        return 1;
    }
    // Identities of the targets, so examine() can tell a target from a folder below it: a target
    // holding any file is never found.
    m_targets = folderIdsOf(m_job.targets);
    for (const std::string& target : m_job.targets) {
        // A stop or an error during an earlier target skips the remaining ones.
        if (halted()) break;
        searchTarget(target);
    }
    m_sink.finished();
    return 0;
}

void SearchEmptyFolderThread::runFailed(const char* what) noexcept {
    QXLog::Write(L"SearchEmptyFolderThread : %s", tovy::fromUtf8(what).c_str());
    m_error.store(1, std::memory_order_relaxed);
    m_sink.finished();
}

bool SearchEmptyFolderThread::searchTarget(const std::string& target) {
    platform::FileStat named;
    // An empty name or one that cannot be stat'ed is skipped without a log line; `named` keeps
    // whether the name itself is a link, which opening then follows.
    if (target.empty() || !platform::statPath(target, named)) return false;
    const int fd = openFolderAt(AT_FDCWD, target, /*followLink=*/true);
    if (fd < 0) {
        logListFailure(kStepOpenTarget, errno);
        return false;
    }
    struct stat self;
    bool empty = false;
    // When fstat fails or the target is protected, the target is not examined and nothing under it
    // is found.
    if (::fstat(fd, &self) == 0) {
        platform::FileStat st;
        st.dev = self.st_dev;
        st.ino = self.st_ino;
        if (!m_protected.contains(st.dev, st.ino)) {
            // Only a target that is not a link, not "/" and not a mount's root may itself be
            // listed; its subfolders are always examined with mayBeFound true.
            const bool mayBeFound =
                !named.isSymlink() && target != "/" && !targetIsMountPoint(fd, target);
            empty = examine(fd, target, std::wstring(), st, mayBeFound);
        }
    }
    ::close(fd);
    return empty;
}

void SearchEmptyFolderThread::showFolder(const std::string& path) {
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // Milliseconds on the steady clock. A folder is not shown within 30 ms of the last one shown:
    // with folders at 1000, 1010 and 1035 ms, the first and third are shown.
    if (now - m_lastShown < kShowIntervalMs) return;
    m_lastShown = now;
    m_sink.setFileLine(tovy::fromUtf8(path));
}

// `relative` is the path below the target with one leading slash per level, such as "/a/b", and is
// empty for the target itself; the pattern list is matched against it.
bool SearchEmptyFolderThread::examine(int fd, const std::string& path, const std::wstring& relative,
                                      const platform::FileStat& self, bool mayBeFound) {
    showFolder(path);
    std::vector<SearchEmptyFolderItem> items;
    int err = 0;
    // A listing that cannot be read is logged and makes the folder not empty, so none of its
    // parents can be found either.
    if (!readFolder(fd, items, &err)) {
        logListFailure(kStepList, err);
        return false;
    }

    bool empty = true;
    std::vector<std::wstring> fileNames;
    for (const SearchEmptyFolderItem& item : items) {
        if (halted()) break;
        if (item.statError != 0) {
            empty = false;
            // Gone between the listing and the stat: the folder is changing; it is not
            // empty now, and nothing else is wrong.
            if (item.statError == ENOENT) continue;
            // Any other stat failure is logged with the full path and sets the error, which ends
            // the whole search through halted().
            const std::wstring text = platform::errorText(item.statError);
            QXLog::Write(L"%s (%s,%d)", text.c_str(), kSourceName, kStepStat);
            const std::wstring full = tovy::fromUtf8(platform::joinPath(path, item.name));
            QXLog::Write(L"%s", full.c_str());
            m_error.store(1, std::memory_order_relaxed);
            break;
        }
        const platform::FileStat& st = item.st;
        if (st.isDirectory()) {
            // Not entered, so not known to be empty: a protected folder, a mount point.
            if (m_protected.contains(st.dev, st.ino) ||
                isMountPoint(fd, item.name, self.dev, st.dev)) {
                empty = false;
                continue;
            }
            const int child = openFolderAt(fd, item.name);
            if (child < 0) {
                logListFailure(kStepOpenFolder, errno);
                empty = false;
                continue;
            }
            // The opened folder must be the one the listing stat'ed; if another folder took its
            // place in between, it is not entered and the parent is not empty.
            struct stat opened;
            const bool same = ::fstat(child, &opened) == 0 && uint64_t(opened.st_dev) == st.dev &&
                              uint64_t(opened.st_ino) == st.ino;
            const std::wstring childRelative = relative + L"/" + tovy::fromUtf8(item.name);
            if (!same ||
                !examine(child, platform::joinPath(path, item.name), childRelative, st, true)) {
                empty = false;
            }
            ::close(child);
        } else if (st.isRegular()) {
            // Regular files are only collected here; their names are checked against the ignore
            // list after the whole listing.
            fileNames.push_back(tovy::fromUtf8(item.name));
        } else {
            // A symbolic link, a FIFO, a socket or a device is something the folder holds.
            empty = false;
        }
    }
    // A folder whose listing was cut short was not examined to its end.
    if (!empty || halted()) return false;
    // A non-empty pattern list must match the relative path. A folder that fails it is not empty,
    // so its parents fail too. The target is matched with an empty path.
    if (!m_patterns.empty() && !m_patterns.matchesAny(relative)) return false;
    // A target is what the user named: the files in it, of any name, are the user's.
    if (!fileNames.empty() && m_targets.count({self.dev, self.ino}) != 0) return false;
    // Each regular file must match an ignore-file pattern; a single name that does not keeps the
    // folder.
    for (const std::wstring& name : fileNames) {
        if (!m_ignoreFiles.matchesAny(name)) return false;
    }
    // A folder reached a second time, such as through two overlapping targets, is listed only
    // under its first path, but it still counts as empty for its parent.
    if (mayBeFound && m_found.insert(FolderId{self.dev, self.ino}).second) {
        SearchEmptyFolderEntry entry;
        entry.path = path;
        entry.dev = self.dev;
        entry.ino = self.ino;
        m_job.found.push_back(std::move(entry));
    }
    return true;
}

}  // namespace Quenrix
