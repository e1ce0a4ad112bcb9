/*
 * Runs the empty-folder job with no windows. The ignore-file check comes first, then the search
 * worker, then the removal worker over every folder found; each worker is started and waited for
 * on the calling thread. The search gets a sink that drops its progress. The removal gets one that
 * writes each line straight to the log, and logRemovalEnd writes whatever lines the removal still
 * holds before the closing line. Both workers share the job, so it is touched only between them.
 */
#include "folder/SearchEmptyFolderFlow.h"

#include <algorithm>

#include "core/QXLog.h"
#include "core/QXProgressSink.h"
#include "folder/SearchEmptyFolderRemoveThread.h"
#include "folder/SearchEmptyFolderThread.h"

namespace Quenrix {

using quenrix::QXLog;

namespace {

// Writes every removal line to the log as it comes.
class LogLinesSink : public quenrix::QXNullProgressSink {
public:
    void appendLine(const std::wstring& text) override { QXLog::Write(L"%s", text.c_str()); }
};

}  // namespace

void logRemovalEnd(const std::vector<std::wstring>& remaining, bool error) {
    for (const std::wstring& line : remaining) QXLog::Write(L"%s", line.c_str());
    if (error) {
        QXLog::Write(L"Error > 空フォルダ削除中にエラーが発生しました。");
    } else {
        QXLog::Write(L"空フォルダを全て削除しました。");
    }
}

bool ignoreFilesAcceptedUnattended(const SearchEmptyFolderJob& job) {
    // A pattern that does not compile is the search's to report.
    const IgnoreFilesCheck check = checkIgnoreFiles(job.ignoreFiles);
    if (check.problem != IgnoreFilesCheck::kMatchesOrdinaryFiles) return true;
    std::wstring text = check.message();
    // The message puts a line feed before the pattern; replacing it keeps the whole reason on one
    // log line.
    std::replace(text.begin(), text.end(), L'\n', L' ');
    QXLog::Write(L"空フォルダの削除を行いません: %s", text.c_str());
    return false;
}

bool runSearchEmptyFolderUnattended(SearchEmptyFolderJob& job) {
    // Cleared first, so only what this search finds can be selected for removal.
    job.found.clear();
    if (!ignoreFilesAcceptedUnattended(job)) return false;
    {
        quenrix::QXNullProgressSink sink;
        SearchEmptyFolderThread search(job, sink);
        if (!search.start()) {
            QXLog::Write(L"SearchEmptyFolder : Could not create thread.");
            return false;
        }
        search.wait();
        if (search.error()) return false;
    }
    if (job.found.empty()) {
        QXLog::Write(L"空フォルダが見つかりませんでした。");
        return true;
    }
    // Nobody chooses in an unattended run, so every found folder is removed.
    for (SearchEmptyFolderEntry& entry : job.found) entry.selected = true;
    LogLinesSink sink;
    SearchEmptyFolderRemoveThread removal(job, sink);
    if (!removal.start()) {
        QXLog::Write(L"SearchEmptyFolder : Could not create thread.");
        // A removal that could not start still gets the error closing line.
        logRemovalEnd({}, true);
        return true;
    }
    removal.wait();
    logRemovalEnd(removal.takePendingLines(), removal.error());
    return true;
}

}  // namespace Quenrix
