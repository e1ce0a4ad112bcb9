/*
 * Puts back the files a journaled run trashed or moved, and turns the outcome into Japanese text.
 * undoRun finds the run through findJournalRun and walks its entries newest first, counting the
 * ones it cannot undo. For each trashed or moved file it checks with stillTheFile that the
 * destination is still that file, and remakes missing parent folders with makeFolders. It then
 * renames or moves the file back, removes its trash info file and records it as restored in the
 * reopened journal. describeUndo and describeRun only format results.
 */
#include "tool/QXUndo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/QXLog.h"
#include "platform/ErrorText.h"
#include "platform/FileOps.h"
#include "platform/FileStat.h"
#include "tool/QXActionModes.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

// The path as the log writes it: decoded from UTF-8, then escaped.
std::wstring shown(const std::string& path) {
    return QXLog::escapeText(tovy::fromUtf8(path));
}

// Everything before the last slash; e.g. "/a/b" gives "/a", "/a" gives "/", and a bare name gives
// "" (no parent to make).
std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Makes the folders of `folder` that are missing, top down.
bool makeFolders(const std::string& folder) {
    struct stat st {};
    // An empty name needs nothing made. lstat does not follow links, so a link to a folder fails
    // with ENOTDIR rather than counting as a folder.
    if (folder.empty() || ::lstat(folder.c_str(), &st) == 0) {
        if (!folder.empty() && !S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        return true;
    }
    // Recurses up to the first existing ancestor; e.g. with only "/x" present, "/x/y/z" makes
    // "/x/y", then "/x/y/z".
    if (!makeFolders(parentOf(folder))) return false;
    // EEXIST counts as success: the folder appeared between the lstat and the create.
    return platform::createFolder(folder) || errno == EEXIST;
}

// Whether the file (or the folder) the run put at `to` is still the one it took.
bool stillTheFile(const std::string& to, const platform::FileStat& was, bool folder) {
    platform::FileStat now;
    int err = 0;
    // The stat error is handed on through errno, which undoRun stores in failed.
    if (!platform::statPath(to, now, &err)) {
        errno = err;
        return false;
    }
    if (folder) {
        // A folder only ever went to the trash, a rename on its own file system; what it
        // holds changed its times, and the files in it went with it.
        const bool same = now.isDirectory() && now.dev == was.dev && now.ino == was.ino;
        if (!same) errno = ESTALE;
        return same;
    }
    // A move across file systems made a new inode; the size and last-write time came along.
    const bool same = now.size == was.size && now.writeNs == was.writeNs &&
                      (now.dev != was.dev || now.ino == was.ino);
    // ESTALE marks a file that is no longer the one taken. On its old device the inode must also
    // match; on another device only size and last-write time can be compared.
    if (!same) errno = ESTALE;
    return same;
}

}  // namespace

bool findJournalRun(const std::string& runId, QXJournalRun* run) {
    if (runId.empty()) {
        std::vector<QXJournalRun> runs = listJournalRuns();
        if (runs.empty()) return false;
        *run = std::move(runs.back());
        return true;
    }
    // A slash or a leading dot is refused, so the id can only name a visible file directly in the
    // journal folder ("..", "../x" and "a/b" all fail).
    if (runId.find('/') != std::string::npos || runId.starts_with(".")) return false;
    if (!readJournal(QXJournal::folder() + "/" + runId + ".jsonl", run)) return false;
    run->id = runId;
    return true;
}

QXUndoResult undoRun(const std::string& runId) {
    QXUndoResult result;
    QXJournalRun run;
    if (!findJournalRun(runId, &run)) return result;
    result.found = true;
    result.runId = run.id;
    QXJournal journal;
    // A journal that cannot be reopened does not stop the undo. Files still go back, but without
    // restored lines, so a second undo finds their paths taken and reports them as in the way.
    const bool canRecord = journal.reopen(run.id);
    // Last done, first undone: a folder the run removed after taking files out of it
    // comes back before them.
    for (auto it = run.entries.rbegin(); it != run.entries.rend(); ++it) {
        const QXJournalEntry& entry = *it;
        // An intent without an outcome: the run stopped mid-step, so what happened to the file is
        // unknown.
        if (entry.state == QXJournalEntry::kIntent) {
            ++result.unknown;
            continue;
        }
        if (entry.state != QXJournalEntry::kDone) continue;
        if (entry.op == "hardlink" || entry.op == "reflink" || entry.op == "symlink") {
            ++result.links;
            continue;
        }
        if (entry.op != "trash" && entry.op != "move") {
            ++result.notUndoable;
            continue;
        }
        if (entry.restored) {
            ++result.alreadyRestored;
            continue;
        }
        struct stat st {};
        // Anything at the original path, even a dangling link, leaves the entry where the run put
        // it.
        if (::lstat(entry.path.c_str(), &st) == 0) {
            result.inTheWay.push_back(entry.path);
            continue;
        }
        if (entry.to.empty() || !stillTheFile(entry.to, entry.identity, entry.folder) ||
            !makeFolders(parentOf(entry.path))) {
            // With no recorded destination the error is ENOENT; otherwise errno from stillTheFile
            // or makeFolders.
            result.failed.emplace_back(entry.path, entry.to.empty() ? ENOENT : errno);
            continue;
        }
        // Neither ever replaces: a file that appeared meanwhile fails with EEXIST.
        const bool back = entry.op == "trash" ? platform::renameFile(entry.to, entry.path)
                                              : platform::moveFile(entry.to, entry.path);
        if (!back) {
            // Another file took the path after the lstat above; this is reported as in the way,
            // not as failed.
            if (errno == EEXIST) {
                result.inTheWay.push_back(entry.path);
            } else {
                result.failed.emplace_back(entry.path, errno);
            }
            continue;
        }
        if (entry.op == "trash" && !entry.trashInfo.empty() &&
            entry.trashInfo.find('/') == std::string::npos) {
            // Two levels above the trashed file is taken as the trash folder. The unlink result is
            // ignored, so a leftover info file does not make the entry fail.
            const std::string trash = parentOf(parentOf(entry.to));
            ::unlink((trash + "/info/" + entry.trashInfo).c_str());
        }
        if (canRecord) journal.restored(entry.seq);
        result.restored.push_back(entry.path);
    }
    // Told in the order of the run.
    std::reverse(result.restored.begin(), result.restored.end());
    // The loop ran newest first; reversing restores the run's order.
    std::reverse(result.inTheWay.begin(), result.inTheWay.end());
    std::reverse(result.failed.begin(), result.failed.end());
    return result;
}

std::wstring describeUndo(const QXUndoResult& result) {
    if (!result.found) return L"元に戻す処理の記録が見つかりません。\n";
    std::wstring text;
    for (const std::string& path : result.restored)
        text += L"元に戻しました: " + shown(path) + L"\n";
    for (const std::string& path : result.inTheWay) {
        text += L"同じ名前のファイルがあるため戻しませんでした: " + shown(path) + L"\n";
    }
    for (const auto& [path, err] : result.failed) {
        text += L"元に戻せませんでした: " + shown(path) + L" (" + platform::errorText(err) + L")\n";
    }
    // E.g. 3 restored, 1 in the way and 1 failed give "3 … 元に戻しました。 2 … 戻せませんでした。".
    text += std::to_wstring(result.restored.size()) + L" 個のファイルを元に戻しました。";
    if (!result.inTheWay.empty() || !result.failed.empty()) {
        text += L" " + std::to_wstring(result.inTheWay.size() + result.failed.size()) +
                L" 個のファイルは戻せませんでした。";
    }
    text += L"\n";
    if (result.notUndoable > 0) {
        text += std::to_wstring(result.notUndoable) +
                L" 個のファイルは削除・上書き・コピーされたもので、元に戻す対象ではありません。\n";
    }
    if (result.links > 0) {
        text += std::to_wstring(result.links) +
                L" 個のファイルはリンクに置き換えたもので、元に戻すことはできません"
                L"（パスはそのまま、残したファイルの内容を読めます）。\n";
    }
    if (result.alreadyRestored > 0) {
        text +=
            std::to_wstring(result.alreadyRestored) + L" 個のファイルは既に元に戻されています。\n";
    }
    if (result.unknown > 0) {
        text += std::to_wstring(result.unknown) +
                L" 個のファイルは処理の途中で記録が終わっていて、結果が分かりません。\n";
    }
    return text;
}

std::wstring describeRun(const QXJournalRun& run) {
    // A mode without an entry is shown by its number.
    const QXActionMode* mode = actionMode(run.mode);
    std::wstring text = tovy::fromUtf8(run.id) + L"  " + tovy::fromUtf8(run.time) + L"  " +
                        (mode ? std::wstring(mode->label) : L"モード " + std::to_wstring(run.mode));
    text += L"  完了 " + std::to_wstring(run.count(QXJournalEntry::kDone)) + L"  失敗 " +
            std::to_wstring(run.count(QXJournalEntry::kFailed));
    if (const size_t unknown = run.count(QXJournalEntry::kIntent)) {
        text += L"  不明 " + std::to_wstring(unknown);
    }
    if (const size_t restored = run.restoredCount()) {
        text += L"  元に戻した " + std::to_wstring(restored);
    }
    return text;
}

}  // namespace quenrix
